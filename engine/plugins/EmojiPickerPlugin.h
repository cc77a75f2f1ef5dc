#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nolu::engine {

struct EmojiEntry {
    QString emoji;
    QString name; // English, lower case
};

struct EmojiCategory {
    QString name; // "Smileys & Emotion", ...
    QList<EmojiEntry> emoji;
};

// Native help for the emoji picker panel: the emoji set with its categories
// and names, and which emoji the system can draw.
class EmojiPickerPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "emoji_picker";

    // Every emoji the picker offers, by category, in Unicode's order.
    virtual QList<EmojiCategory> categories() = 0;
    // The given emoji that the system's fonts can render, in the same order.
    virtual QCoro::Task<QStringList> supportedEmoji(QStringList emoji) = 0;
};

} // namespace nolu::engine
