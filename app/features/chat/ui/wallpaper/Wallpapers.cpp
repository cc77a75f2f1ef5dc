/*
 * Turns a stored wallpaper string into something drawable and decides which settings key that
 * string is read from or written to. lookOf starts from the theme's background and replaces parts
 * of it once a value is recognised. The swatch lists hand out the same strings that lookOf parses,
 * so a preset's name has to agree between the table and both lists. load and choose share a
 * two-key scheme in which a conversation's own key hides the global one.
 */
#include "features/chat/ui/wallpaper/Wallpapers.h"

#include "core/services/placeholders/SettingsAccess.h"

#include <QFileInfo>

namespace nolu {

namespace {
QColor hex(const char *value)
{
    return QColor(QLatin1String(value));
}

// The name is compared exactly, case included, with the text after the prefix. Saved settings
// contain it, so renaming a preset turns existing choices into the theme's background.
struct Preset {
    const char *name;
    const char *top;
    const char *bottom; // null: plain
};

constexpr Preset kPresets[] = {
    {"midnight", "#0B132B", "#1C2541"},
    {"emerald", "#064E3B", "#022C22"},
    {"purple", "#1E1B4B", "#2E1065"},
    {"sunset", "#451A03", "#78350F"},
    {"ocean", "#0C4A6E", "#0369A1"},
    {"charcoal", "#121212", nullptr},
    {"minimal_light", "#F1F5F9", nullptr},
};
} // namespace

QColor Wallpapers::themeBackground(bool dark)
{
    return dark ? hex("#0B141A") : hex("#EFEAE2");
}

WallpaperLook Wallpapers::lookOf(const QString &value, bool dark, const std::function<bool(const QString &)> &fileExists)
{
    WallpaperLook look;
    // Set before the value is examined, so an unrecognised one falls through as a Plain look in
    // the theme's colour. A Picture keeps these two colours as well.
    look.top = look.bottom = themeBackground(dark);
    if (value.startsWith(kPresetPrefix)) {
        const QString name = value.mid(kPresetPrefix.size());
        for (const Preset &p : kPresets) {
            if (name != QLatin1String(p.name))
                continue;
            look.top = hex(p.top);
            // midnight becomes a Gradient from #0B132B to #1C2541; charcoal has no bottom, so both
            // ends are #121212 and the kind is Plain.
            look.bottom = p.bottom ? hex(p.bottom) : look.top;
            look.kind = p.bottom ? WallpaperLook::Kind::Gradient : WallpaperLook::Kind::Plain;
            break;
        }
    } else if (value.startsWith(kCustomPrefix)) {
        const QString path = value.mid(kCustomPrefix.size());
        // A given check replaces the file system. It runs before the test for an empty path, so it
        // has to cope with an empty string.
        const bool exists = fileExists ? fileExists(path) : QFileInfo(path).isFile();
        if (!path.isEmpty() && exists) {
            look.kind = WallpaperLook::Kind::Picture;
            look.picturePath = path;
        }
    }
    return look;
}

QList<WallpaperSwatch> Wallpapers::chatSwatches()
{
    // Swatch colours are set apart from the preset table: Midnight shows its gradient's top,
    // Sunset its bottom, and Charcoal a colour that lookOf does not draw.
    return {
        {QStringLiteral("Default"), QString(), hex("#BDBDBD")},
        {QStringLiteral("Midnight"), QStringLiteral("preset:midnight"), hex("#0B132B")},
        {QStringLiteral("Emerald"), QStringLiteral("preset:emerald"), hex("#064E3B")},
        {QStringLiteral("Purple"), QStringLiteral("preset:purple"), hex("#1E1B4B")},
        {QStringLiteral("Sunset"), QStringLiteral("preset:sunset"), hex("#78350F")},
        {QStringLiteral("Ocean"), QStringLiteral("preset:ocean"), hex("#0369A1")},
        {QStringLiteral("Charcoal"), QStringLiteral("preset:charcoal"), hex("#1E1E1E")},
        {QStringLiteral("Minimal"), QStringLiteral("preset:minimal_light"), hex("#E2E8F0")},
    };
}

QList<WallpaperSwatch> Wallpapers::globalSwatches(bool dark)
{
    return {
        {QStringLiteral("Default"), QString(), themeBackground(dark)},
        {QStringLiteral("Midnight"), QStringLiteral("preset:midnight"), hex("#0B132B")},
        {QStringLiteral("Emerald"), QStringLiteral("preset:emerald"), hex("#064E3B")},
        {QStringLiteral("Purple"), QStringLiteral("preset:purple"), hex("#3B0764")},
        {QStringLiteral("Sunset"), QStringLiteral("preset:sunset"), hex("#7C2D12")},
        {QStringLiteral("Ocean"), QStringLiteral("preset:ocean"), hex("#0C4A6E")},
        {QStringLiteral("Charcoal"), QStringLiteral("preset:charcoal"), hex("#1E293B")},
    };
}

QCoro::Task<QString> Wallpapers::load(SettingsAccess &settings, QString conversationId)
{
    const QString ownKey = keyFor(conversationId);
    const auto own = co_await settings.getString(ownKey);
    // Tests for presence, not for text: a stored empty string would be returned here and the
    // global key not consulted.
    if (own)
        co_return QString(*own);
    const QString globalKey = kGlobalKey;
    const auto global = co_await settings.getString(globalKey);
    co_return global.value_or(QString());
}

QCoro::Task<> Wallpapers::choose(SettingsAccess &settings, QString conversationId, QString value, bool applyToAll)
{
    const QString own = keyFor(conversationId);
    const QString global = kGlobalKey;
    if (value.isEmpty()) {
        // Removed rather than set to an empty string, because load would take a stored empty value
        // as the answer and not fall back to the global one.
        co_await settings.remove(own);
        if (applyToAll)
            co_await settings.remove(global);
    } else if (applyToAll) {
        co_await settings.setString(global, value);
    } else {
        co_await settings.setString(own, value);
    }
}

} // namespace nolu
