#pragma once

// Chat wallpapers: the stored values ("preset:<name>" or "custom:<path>"),
// the settings keys ("wallpaper_<conversation id>", then "wallpaper_global"),
// the background each value draws, and the swatches of the two sheets.

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace nolu {

class SettingsAccess;

struct WallpaperLook {
    enum class Kind {
        Plain,
        Gradient,
        Picture
    };
    Kind kind = Kind::Plain;
    QColor top;          // the plain colour, or the gradient's top
    QColor bottom;       // the gradient's bottom (equal to top when plain)
    QString picturePath; // Picture only
};

struct WallpaperSwatch {
    QString label;
    QString value; // empty: no wallpaper ("Default")
    QColor color;
};

class Wallpapers {
public:
    static inline const QString kGlobalKey = QStringLiteral("wallpaper_global");
    static inline const QString kPresetPrefix = QStringLiteral("preset:");
    static inline const QString kCustomPrefix = QStringLiteral("custom:");

    static QString keyFor(const QString &conversationId) { return QStringLiteral("wallpaper_") + conversationId; }
    // The theme's chat background, drawn without a wallpaper.
    static QColor themeBackground(bool dark);
    // The background of a stored value; no value, an unknown one, or a
    // picture file that is not there draws the theme's background.
    static WallpaperLook lookOf(const QString &value, bool dark,
                                const std::function<bool(const QString &)> &fileExists = {});

    // The conversation's "Chat Wallpaper" sheet, in order.
    static QList<WallpaperSwatch> chatSwatches();
    // The chat list's "Global Chat Wallpaper" sheet, in order.
    static QList<WallpaperSwatch> globalSwatches(bool dark);

    // The conversation's own value, else the global one; empty when neither
    // is stored. Throws what the settings store throws.
    static QCoro::Task<QString> load(SettingsAccess &settings, QString conversationId);
    // The conversation sheet's choice: no value removes the own key (and the
    // global one with applyToAll); a value with applyToAll sets the global
    // key only, else the own key.
    static QCoro::Task<> choose(SettingsAccess &settings, QString conversationId, QString value, bool applyToAll);
};

} // namespace nolu
