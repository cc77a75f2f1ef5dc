#pragma once

// The one snack bar the screens share: a new one hides the current one at
// once; each stays for its own duration, until its action, or until replaced.

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include <functional>

namespace nolu {

struct SnackBarSpec {
    QString message;
    int durationMs = 4000;
    QColor background;   // invalid: the theme's inverse surface
    QColor textColor;    // invalid: the theme's on-inverse-surface
    QString icon;        // icon name, empty for none
    QString kind;        // "info", "success", "warning", "error", or empty for a plain snack bar
    QString actionLabel; // empty for none
    QString actionIcon;  // the action drawn as this icon instead of a label ("close")
    std::function<void()> onAction;
};

class SnackBarHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString message READ message NOTIFY currentChanged)
    Q_PROPERTY(QColor background READ background NOTIFY currentChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY currentChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY currentChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY currentChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY currentChanged)
    Q_PROPERTY(QString actionIcon READ actionIcon NOTIFY currentChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY currentChanged)
    Q_PROPERTY(int serial READ serial NOTIFY currentChanged)
public:
    // No default: QML must take the shared host through create().
    explicit SnackBarHost(QObject *parent);

    void show(SnackBarSpec spec);
    // QML: {message, durationMs, background, textColor, actionLabel, actionIcon, onAction}.
    Q_INVOKABLE void showSnackBar(const QVariantMap &spec, const QJSValue &onAction = {});
    Q_INVOKABLE void hideCurrent();
    // The user pressed the action: it runs and the snack bar hides.
    Q_INVOKABLE void triggerAction();

    bool showing() const { return m_showing; }
    QString message() const { return m_spec.message; }
    QColor background() const { return m_spec.background; }
    QColor textColor() const { return m_spec.textColor; }
    QString icon() const { return m_spec.icon; }
    QString kind() const { return m_spec.kind; }
    QString actionLabel() const { return m_spec.actionLabel; }
    QString actionIcon() const { return m_spec.actionIcon; }
    int durationMs() const { return m_spec.durationMs; }
    int serial() const { return m_serial; }

    // Tests shorten every duration by this factor.
    void setTimeScale(double scale) { m_timeScale = scale; }

    static SnackBarHost *create(QQmlEngine *, QJSEngine *);

Q_SIGNALS:
    void currentChanged();

private:
    SnackBarSpec m_spec;
    bool m_showing = false;
    int m_serial = 0;
    double m_timeScale = 1.0;
    QTimer m_timer;
};

SnackBarHost &snackBarHostProvider();

} // namespace nolu
