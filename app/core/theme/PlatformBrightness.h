#pragma once

// The platform's light/dark preference for the "system" theme mode. Qt 6.4
// has no colour-scheme hint, so each platform answers in its own way.

#include <QObject>

namespace nolu {

class PlatformBrightness : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isDark() const = 0;
Q_SIGNALS:
    void changed();
};

// Linux: a "-dark" GTK theme name, else a dark window colour in the palette.
class SystemPlatformBrightness : public PlatformBrightness {
    Q_OBJECT
public:
    explicit SystemPlatformBrightness(QObject *parent = nullptr);
    bool isDark() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Set by hand (tests).
class ManualPlatformBrightness : public PlatformBrightness {
    Q_OBJECT
public:
    using PlatformBrightness::PlatformBrightness;
    bool isDark() const override { return m_dark; }
    void setDark(bool dark)
    {
        m_dark = dark;
        Q_EMIT changed();
    }

private:
    bool m_dark = false;
};

} // namespace nolu
