#pragma once

// The colour roles screens take their colours from, following the theme
// notifier's effective brightness. A change of theme blends the colours over
// 200 ms.

#include "core/theme/AppTheme.h"
#include "core/theme/ThemeNotifier.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantAnimation>

namespace nolu {

// Spacing, radius, type and icon sizes: the one scale every screen uses.
#define NOLU_THEME_TOKEN(name, value)             \
    Q_PROPERTY(int name READ name CONSTANT)       \
public:                                           \
    static constexpr int name() { return value; } \
                                                  \
private:

// A colour a screen fixes whatever the theme (the call screens' palette, the
// saffron accents, the saved-messages gradient, the QR scanner's page).
#define NOLU_THEME_FIXED(name, hex)                             \
    Q_PROPERTY(QColor name READ name CONSTANT)                  \
public:                                                         \
    static QColor name() { return QColor(QLatin1String(hex)); } \
                                                                \
private:

#define NOLU_THEME_ROLE(name, role)                              \
    Q_PROPERTY(QColor name READ name NOTIFY colorsChanged)       \
public:                                                          \
    QColor name() const { return m_current[ColorScheme::role]; } \
                                                                 \
private:

class NoluTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    NOLU_THEME_ROLE(tBg, Surface)
    NOLU_THEME_ROLE(tSurface, SurfaceContainer)
    NOLU_THEME_ROLE(tCard, SurfaceContainerHigh)
    NOLU_THEME_ROLE(tText, OnSurface)
    NOLU_THEME_ROLE(tTextSec, OnSurfaceVariant)
    NOLU_THEME_ROLE(tHint, Outline)
    NOLU_THEME_ROLE(tDivider, OutlineVariant)
    NOLU_THEME_ROLE(tPrimary, Primary)
    NOLU_THEME_ROLE(tError, Error)
    NOLU_THEME_ROLE(tBubbleMine, BubbleMine)
    NOLU_THEME_ROLE(tBubbleMineText, BubbleMineText)
    NOLU_THEME_ROLE(tBubbleTheirs, BubbleTheirs)
    NOLU_THEME_ROLE(success, Success)
    NOLU_THEME_ROLE(gradientStart, GradientStart)
    NOLU_THEME_ROLE(gradientEnd, GradientEnd)
    NOLU_THEME_ROLE(scrim, Scrim)
    NOLU_THEME_ROLE(onMedia, OnMedia)
    NOLU_THEME_ROLE(errorContainer, ErrorContainer)
    NOLU_THEME_ROLE(onErrorContainer, OnErrorContainer)
    NOLU_THEME_ROLE(onPrimary, OnPrimary)
    NOLU_THEME_ROLE(primaryContainer, PrimaryContainer)
    NOLU_THEME_ROLE(onPrimaryContainer, OnPrimaryContainer)
    NOLU_THEME_ROLE(onError, OnError)
    NOLU_THEME_ROLE(inverseSurface, InverseSurface)
    NOLU_THEME_ROLE(onInverseSurface, OnInverseSurface)
    NOLU_THEME_ROLE(headerGradientStart, HeaderGradientStart)
    NOLU_THEME_ROLE(headerGradientEnd, HeaderGradientEnd)
    // Saffron and its darker shade: group marks and labels, the group subtitle.
    NOLU_THEME_FIXED(saffron, "#FF9933")
    NOLU_THEME_FIXED(saffronDeep, "#E07A1A")
    NOLU_THEME_FIXED(onlineGreen, "#138808")
    // A group without a picture.
    NOLU_THEME_FIXED(groupPlaceholder, "#00897B")
    NOLU_THEME_FIXED(savedGradientStart, "#667EEA")
    NOLU_THEME_FIXED(savedGradientEnd, "#764BA2")
    // The attachment sheet's options: purple, pink, orange and blue.
    NOLU_THEME_FIXED(attachGallery, "#8E44AD")
    NOLU_THEME_FIXED(attachCamera, "#E91E63")
    NOLU_THEME_FIXED(attachVideo, "#F57C00")
    NOLU_THEME_FIXED(attachDocument, "#1E88E5")
    // The call screens are dark in both themes.
    NOLU_THEME_FIXED(callBg, "#0D1117")
    NOLU_THEME_FIXED(callGlow, "#1A2035")
    NOLU_THEME_FIXED(callCard, "#141923")
    NOLU_THEME_FIXED(callAccent, "#FF9933")
    NOLU_THEME_FIXED(callText, "#FFFFFF")
    NOLU_THEME_FIXED(callHangUp, "#E53935")
    NOLU_THEME_FIXED(callAccept, "#22A94F")
    NOLU_THEME_FIXED(callWarning, "#FF3B30")
    // Under the title row and the controls of a video call, so they read over any picture.
    NOLU_THEME_FIXED(callBarScrim, "#B3000000")
    // The status viewer: a black page behind every status.
    NOLU_THEME_FIXED(statusPage, "#000000")
    // The QR scanner: a black page, a dark card and field.
    NOLU_THEME_FIXED(scannerPage, "#000000")
    NOLU_THEME_FIXED(scannerCard, "#161B22")
    NOLU_THEME_FIXED(scannerField, "#0D1117")
    Q_PROPERTY(bool isDark READ isDark NOTIFY colorsChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    NOLU_THEME_TOKEN(spaceXs, 4)
    NOLU_THEME_TOKEN(spaceSm, 8)
    NOLU_THEME_TOKEN(spaceMd, 12)
    NOLU_THEME_TOKEN(spaceLg, 16)
    NOLU_THEME_TOKEN(spaceXl, 24)
    NOLU_THEME_TOKEN(spaceXxl, 32)
    NOLU_THEME_TOKEN(radiusSm, 8)
    NOLU_THEME_TOKEN(radiusMd, 12)
    NOLU_THEME_TOKEN(radiusLg, 16)
    NOLU_THEME_TOKEN(radiusXl, 24)
    NOLU_THEME_TOKEN(textCaption, 12)
    NOLU_THEME_TOKEN(textBody, 14)
    NOLU_THEME_TOKEN(textBodyLarge, 16)
    NOLU_THEME_TOKEN(textTitle, 18)
    NOLU_THEME_TOKEN(textHeadline, 22)
    NOLU_THEME_TOKEN(textDisplay, 28)
    NOLU_THEME_TOKEN(iconSm, 18)
    NOLU_THEME_TOKEN(iconMd, 24)
    NOLU_THEME_TOKEN(iconLg, 32)
    // The one-to-one call screen's fixed sizes.
    NOLU_THEME_TOKEN(callControlSize, 56)
    NOLU_THEME_TOKEN(callControlLabel, 11)
    NOLU_THEME_TOKEN(callEndSize, 72)
    NOLU_THEME_TOKEN(callNameText, 26)
    NOLU_THEME_TOKEN(callAvatarRadius, 52)
    NOLU_THEME_TOKEN(callPreviewWidth, 110)
    NOLU_THEME_TOKEN(callPreviewHeight, 160)
    NOLU_THEME_TOKEN(callScrimFade, 48)
public:
    static constexpr int kAnimationMs = 200;

    explicit NoluTheme(ThemeNotifier &notifier, QString fontFamily = {}, QObject *parent = nullptr);

    bool isDark() const { return m_target.dark; }
    QString fontFamily() const { return m_fontFamily; }
    // The Material Icons family, loaded from the module's resources on first use.
    static QString iconFontFamily();
    const ColorScheme &current() const { return m_current; }
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }
    void setAnimationDuration(int ms) { m_animationMs = ms; }

    static NoluTheme *create(QQmlEngine *, QJSEngine *);

Q_SIGNALS:
    void colorsChanged();

private:
    void follow();

    ThemeNotifier &m_notifier;
    QString m_fontFamily;
    ColorScheme m_from, m_target, m_current;
    QVariantAnimation m_animation;
    int m_animationMs = kAnimationMs;
};

#undef NOLU_THEME_ROLE
#undef NOLU_THEME_FIXED
#undef NOLU_THEME_TOKEN

NoluTheme &noluThemeProvider();

// Loads the "Nunito" font files found in `folders` and returns the family to
// use: "Nunito" when any loaded, else the system sans family.
QString loadAppFonts(const QStringList &folders);

// Puts the colour emoji font first among the fallbacks of `families`; false
// when it is not installed.
bool preferColourEmoji(const QStringList &families);
QString colourEmojiFamily();

} // namespace nolu
