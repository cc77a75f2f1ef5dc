/*
 * Blends one colour scheme into the next whenever the notifier's effective brightness flips, and
 * settles the font families in use. follow() sets both ends of the blend and starts the animation,
 * whose ticks write the mix to m_current and emit colorsChanged. loadAppFonts() leaves its result
 * in a function-local string that the provider's factory reads; a theme keeps the family it was
 * built with, so the fonts have to be loaded before the first noluThemeProvider() call.
 */
#include "core/theme/NoluTheme.h"

#include "core/di/Container.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFonts, "nolu.theme.fonts")

namespace nolu {

namespace {
QString &appFontFamily()
{
    static QString family;
    return family;
}
} // namespace

NoluTheme &noluThemeProvider()
{
    return Container::instance().resolve<NoluTheme>(
        [] { return std::make_unique<NoluTheme>(themeProvider(), appFontFamily()); });
}

NoluTheme::NoluTheme(ThemeNotifier &notifier, QString fontFamily, QObject *parent)
    : QObject(parent), m_notifier(notifier), m_fontFamily(std::move(fontFamily))
{
    // The family is empty when loadAppFonts() has not run before the provider, or when the default
    // argument is used.
    if (m_fontFamily.isEmpty())
        m_fontFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    m_target = AppTheme::build(notifier.effectiveDark() ? Brightness::Dark : Brightness::Light).scheme;
    // With all three schemes equal, the colours are valid before any animation has run and the
    // first blend starts from real ones.
    m_current = m_from = m_target;
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    // The animation runs linearly from 0 to 1, so 50 ms into a 200 ms blend the value is about
    // 0.25, a quarter of the way to m_target.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_current = ColorScheme::lerp(m_from, m_target, v.toDouble());
        Q_EMIT colorsChanged();
    });
    connect(&m_notifier, &ThemeNotifier::effectiveDarkChanged, this, &NoluTheme::follow);
}

NoluTheme *NoluTheme::create(QQmlEngine *, QJSEngine *)
{
    auto *t = &noluThemeProvider();
    // The QML engine deletes a singleton it gets from create() unless it is marked as owned by
    // C++; this one belongs to the container.
    QJSEngine::setObjectOwnership(t, QJSEngine::CppOwnership);
    return t;
}

QString NoluTheme::iconFontFamily()
{
    // The lambda runs once and its result is kept, the fallback name included. A failed load gives
    // id -1, for which the family list is empty.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const auto families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lcFonts) << "icon font missing from the resources";
            return QStringLiteral("Material Icons");
        }
        return families.first();
    }();
    return family;
}

void NoluTheme::follow()
{
    m_animation.stop();
    // Starting from the colours now shown, not from the old target, keeps a switch made in
    // mid-blend from jumping. isDark() reads m_target, so it gives the new answer while the
    // colours are still moving.
    m_from = m_current;
    m_target = AppTheme::build(m_notifier.effectiveDark() ? Brightness::Dark : Brightness::Light).scheme;
    if (m_animationMs <= 0) {
        m_current = m_target;
        Q_EMIT colorsChanged();
        return;
    }
    m_animation.setDuration(m_animationMs);
    m_animation.start();
}

QString colourEmojiFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

bool preferColourEmoji(const QStringList &families)
{
    // Debian's colour emoji font (fonts-noto-color-emoji) stands first for
    // every character a text face lacks, so emoji never fall to a black
    // outline font that vanishes on the dark theme.
    if (!QFontDatabase::families().contains(colourEmojiFamily())) {
        qCInfo(lcFonts) << "no colour emoji font installed";
        return false;
    }
    for (const QString &family : families) {
        // A family that already lists the emoji font is passed over, so repeated calls add
        // nothing. That also covers loadAppFonts() passing the system family twice when Nunito is
        // absent.
        if (family.isEmpty() || QFont::substitutes(family).contains(colourEmojiFamily(), Qt::CaseInsensitive))
            continue;
        QFont::insertSubstitution(family, colourEmojiFamily());
    }
    return true;
}

QString loadAppFonts(const QStringList &folders)
{
    bool any = false;
    for (const auto &folder : folders) {
        const QDir dir(folder);
        const auto files = dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
        for (const auto &f : files) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(f));
            if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Nunito")))
                any = true;
        }
        // Checked after the whole folder, so its remaining files are registered too. Later folders
        // are not read once one has supplied Nunito.
        if (any)
            break;
    }
    appFontFamily() = any ? QStringLiteral("Nunito") : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!any)
        qCInfo(lcFonts) << "Nunito not found; using" << appFontFamily();
    preferColourEmoji({appFontFamily(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    return appFontFamily();
}

} // namespace nolu
