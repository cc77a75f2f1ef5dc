#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

namespace nolu::engine {

// Native help for the emoji picker panel: which emoji the system can draw.
class EmojiPickerPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "emoji_picker";

    // The given emoji that the system's fonts can render, in the same order.
    virtual QCoro::Task<QStringList> supportedEmoji(QStringList emoji) = 0;
};

} // namespace nolu::engine
