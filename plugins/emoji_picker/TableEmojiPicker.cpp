/*
 * Turns the compiled emoji rows into categories and narrows a list of emoji to those the
 * application font can show. The rows are parsed on the first call to table(), and later calls
 * share that one list.
 */
#include "plugins/emoji_picker/TableEmojiPicker.h"

#include "plugins/emoji_picker/EmojiTable.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace nolu::plugins {

const QList<engine::EmojiCategory> &TableEmojiPicker::table()
{
    static const QList<engine::EmojiCategory> parsed = [] {
        QList<engine::EmojiCategory> out;
        for (int g = 0; g < emoji_table::kGroupCount; ++g) {
            const auto &group = emoji_table::kGroups[g];
            engine::EmojiCategory category;
            category.name = QString::fromUtf8(group.name);
            category.emoji.reserve(group.count);
            const QString rows = QString::fromUtf8(group.rows);
            // The pieces are views into rows, which therefore has to stay alive as a named local
            // for the whole loop.
            for (QStringView row : QStringView(rows).split(u'\n', Qt::SkipEmptyParts)) {
                const qsizetype tab = row.indexOf(u'\t');
                // Skips a row with no tab (-1) or with nothing before it (0).
                if (tab <= 0)
                    continue;
                category.emoji.append({row.left(tab).toString(), row.mid(tab + 1).toString()});
            }
            out.append(std::move(category));
        }
        return out;
    }();
    return parsed;
}

QList<engine::EmojiCategory> TableEmojiPicker::categories()
{
    return table();
}

QCoro::Task<QStringList> TableEmojiPicker::supportedEmoji(QStringList emoji)
{
    // Only the base code point is asked for: joiners and selectors are drawn
    // by the shaper when the base glyph is there.
    QStringList out;
    // Without a GUI application there is no font to ask, so the list goes back unfiltered.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        co_return emoji;
    }
    const QFontMetricsF metrics(QGuiApplication::font());
    for (const QString &e : std::as_const(emoji)) {
        const auto cps = e.toUcs4();
        if (!cps.isEmpty() && metrics.inFontUcs4(cps.first()))
            out << e;
    }
    co_return out;
}

} // namespace nolu::plugins
