#pragma once

// Holds the theme mode (light, dark or following the platform), restores it
// from the settings at start and stores every change.

#include "core/services/placeholders/SettingsAccess.h"
#include "core/theme/PlatformBrightness.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

namespace nolu {

class ThemeNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString modeName READ modeName NOTIFY modeChanged)
    Q_PROPERTY(bool effectiveDark READ effectiveDark NOTIFY effectiveDarkChanged)
public:
    enum class Mode {
        Light,
        Dark,
        System
    };
    Q_ENUM(Mode)
    static inline const QString kSettingsKey = QStringLiteral("nolu_theme_mode");

    // Starts in light and reads the stored mode without waiting.
    ThemeNotifier(SettingsAccess &settings, PlatformBrightness &platform, QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    QString modeName() const { return nameOf(m_mode); }
    bool effectiveDark() const;
    // True once the stored mode has been read (or found absent).
    bool loaded() const { return m_loaded; }

    // Sets the mode at once, then stores it; fails when the store fails, the
    // mode staying set for this run.
    QCoro::Task<> setMode(Mode mode);
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void select(Mode mode);

    static QString nameOf(Mode mode);
    static Mode parse(const std::optional<QString> &stored);
    static ThemeNotifier *create(QQmlEngine *, QJSEngine *);

Q_SIGNALS:
    void modeChanged();
    void effectiveDarkChanged();
    void loadedChanged();

private:
    QCoro::Task<> load();
    void apply(Mode mode);

    SettingsAccess &m_settings;
    PlatformBrightness &m_platform;
    Mode m_mode = Mode::Light;
    bool m_lastDark = false;
    bool m_loaded = false;
    bool m_changedBeforeLoad = false;
};

PlatformBrightness &platformBrightnessProvider();
ThemeNotifier &themeProvider();

} // namespace nolu
