/*
 * Keeps the chosen mode and the darkness that follows from it in step. The stored value, a user's
 * choice and a platform change all pass through apply(), which signals only what really changed.
 * The constructor starts load() without waiting for it, and m_changedBeforeLoad, shared with
 * setMode(), decides whether the value read may still be applied.
 */
#include "core/theme/ThemeNotifier.h"

#include "core/async/Async.h"
#include "core/di/Container.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTheme, "nolu.theme")

namespace nolu {

PlatformBrightness &platformBrightnessProvider()
{
    return Container::instance().resolve<PlatformBrightness>(
        []() -> std::unique_ptr<PlatformBrightness> { return std::make_unique<SystemPlatformBrightness>(); });
}

ThemeNotifier &themeProvider()
{
    return Container::instance().resolve<ThemeNotifier>(
        [] { return std::make_unique<ThemeNotifier>(settingsAccessProvider(), platformBrightnessProvider()); });
}

ThemeNotifier::ThemeNotifier(SettingsAccess &settings, PlatformBrightness &platform, QObject *parent)
    : QObject(parent), m_settings(settings), m_platform(platform)
{
    m_lastDark = effectiveDark();
    // Applying the same mode again emits no modeChanged but works out the darkness anew, which can
    // differ only in System mode.
    connect(&m_platform, &PlatformBrightness::changed, this, [this] { apply(m_mode); });
    async::spawn(load(), "ThemeNotifier.load");
}

ThemeNotifier *ThemeNotifier::create(QQmlEngine *, QJSEngine *)
{
    auto *n = &themeProvider();
    QJSEngine::setObjectOwnership(n, QJSEngine::CppOwnership);
    return n;
}

QString ThemeNotifier::nameOf(Mode mode)
{
    switch (mode) {
    case Mode::Dark:
        return QStringLiteral("dark");
    case Mode::System:
        return QStringLiteral("system");
    case Mode::Light:
        break;
    }
    return QStringLiteral("light");
}

ThemeNotifier::Mode ThemeNotifier::parse(const std::optional<QString> &stored)
{
    if (stored == QStringLiteral("dark"))
        return Mode::Dark;
    if (stored == QStringLiteral("system"))
        return Mode::System;
    // An absent value and an unknown name both end here, as light.
    return Mode::Light;
}

bool ThemeNotifier::effectiveDark() const
{
    return m_mode == Mode::Dark || (m_mode == Mode::System && m_platform.isDark());
}

void ThemeNotifier::apply(Mode mode)
{
    const bool modeChanged_ = mode != m_mode;
    m_mode = mode;
    if (modeChanged_)
        Q_EMIT modeChanged();
    const bool dark = effectiveDark();
    // Going from System on a dark platform to Dark emits modeChanged alone. m_lastDark is updated
    // before the signal, so a handler that calls back in compares against the new value.
    if (dark != m_lastDark) {
        m_lastDark = dark;
        Q_EMIT effectiveDarkChanged();
    }
}

QCoro::Task<> ThemeNotifier::load()
{
    // The notifier may be destroyed while the read is pending, so no member is touched after the
    // await until this pointer has been checked.
    QPointer<ThemeNotifier> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await m_settings.getString(kSettingsKey);
    } catch (const std::exception &e) {
        // A failed read leaves `stored` empty: the mode becomes light unless one was chosen
        // meanwhile, and loading still counts as finished.
        qCWarning(lcTheme) << "theme mode not readable:" << e.what();
    }
    if (!self)
        co_return;
    // A choice made while the read was pending wins over the stored one.
    if (!m_changedBeforeLoad)
        apply(parse(stored));
    m_loaded = true;
    Q_EMIT loadedChanged();
}

QCoro::Task<> ThemeNotifier::setMode(Mode mode)
{
    // Raised before the await, so a load() that resumes during the write already sees it.
    m_changedBeforeLoad = true;
    apply(mode);
    co_await m_settings.setString(kSettingsKey, nameOf(mode));
}

void ThemeNotifier::toggle()
{
    select(m_mode == Mode::Dark ? Mode::Light : Mode::Dark);
}

void ThemeNotifier::select(Mode mode)
{
    async::spawn(setMode(mode), "ThemeNotifier.setMode");
}

} // namespace nolu
