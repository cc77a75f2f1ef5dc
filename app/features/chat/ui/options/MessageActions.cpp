#include "features/chat/ui/options/MessageActions.h"

#include "core/utils/FileNameSanitizer.h"
#include "features/chat/ui/bubbles/BubbleRules.h"

namespace nolu {

namespace {
bool hasMedia(const MessageModel &m)
{
    return m.mediaId && !m.mediaId->isEmpty();
}

bool onlyDots(const QString &text)
{
    for (QChar c : text)
        if (c != QLatin1Char('.'))
            return false;
    return true;
}
} // namespace

QStringList MessageActions::entries(const MessageModel &message, bool own)
{
    using namespace message_entries;
    if (isUnsent(message, own))
        return {kRetry, kCopy, kDelete};
    // Still on its way: its temporary id means nothing to the service yet.
    if (isSending(message, own))
        return {kCopy};
    QStringList list{kReactions, kReply, kCopy, kForward};
    if (hasMedia(message))
        list << kSave;
    if (own && message.type == QLatin1String("text") && !message.isDeleted)
        list << kEdit;
    if (own)
        list << kDelete;
    return list;
}

bool MessageActions::isUnsent(const MessageModel &message, bool own)
{
    return own && message.status == QLatin1String("failed");
}

bool MessageActions::isSending(const MessageModel &message, bool own)
{
    return own && (message.status == QLatin1String("pending") || message.id.startsWith(QLatin1String("temp_")))
           && message.status != QLatin1String("failed");
}

bool MessageActions::isOwn(const MessageModel &message, const QString &currentUserId)
{
    return !message.sender || message.sender->id == currentUserId;
}

QString MessageActions::copyText(const MessageModel &message)
{
    if (message.text && !message.text->isEmpty())
        return *message.text;
    const QString &t = message.type;
    if (t == QLatin1String("audio"))
        return QStringLiteral("[Voice message]");
    if (t == QLatin1String("image"))
        return QStringLiteral("[Image]");
    if (t == QLatin1String("video"))
        return QStringLiteral("[Video]");
    if (t == QLatin1String("document"))
        return QStringLiteral("[Document]");
    return QStringLiteral("[Media]");
}

QString MessageActions::forwardText(const MessageModel &message)
{
    // A present text goes as it is, even when empty.
    if (message.text)
        return *message.text;
    if (message.type == QLatin1String("image"))
        return QStringLiteral("📷 Photo");
    if (message.type == QLatin1String("video"))
        return QStringLiteral("📹 Video");
    return QStringLiteral("Forwarded message");
}

QString MessageActions::suggestedSaveName(const MessageModel &message)
{
    // A document's name as far as a file name goes, before anything looks
    // into it; a caption after the name is no part of it.
    const QString named = !message.text                               ? QString()
                          : message.type == QLatin1String("document") ? bubbles::splitDocumentText(*message.text).name
                                                                      : bubbles::cutName(*message.text);
    if (named.contains(QLatin1Char('.'))) {
        const QString trimmed = named.trimmed();
        if (!onlyDots(trimmed))
            return FileNameSanitizer::sanitize(trimmed, QString(), 0);
    }
    const QString &t = message.type;
    QString ext = QStringLiteral("bin");
    if (t == QLatin1String("image"))
        ext = QStringLiteral("jpg");
    else if (t == QLatin1String("video"))
        ext = QStringLiteral("mp4");
    else if (t == QLatin1String("audio"))
        ext = QStringLiteral("aac");
    else if (t == QLatin1String("document"))
        ext = QStringLiteral("pdf");
    // The id is the service's; it still must not name a folder.
    const QString name = QStringLiteral("nolu_") + t + QLatin1Char('_') + message.id + QLatin1Char('.') + ext;
    return FileNameSanitizer::sanitize(name, QString(), 0);
}

std::optional<QString> MessageActions::editedText(const MessageModel &message, const QString &input)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty() || trimmed == message.text.value_or(QString()))
        return std::nullopt;
    return trimmed;
}

QStringList MessageActions::chosenEmojis(const MessageModel &message)
{
    QStringList chosen;
    for (const ReactionItem &r : message.reactions)
        if (r.userReacted && !chosen.contains(r.emoji))
            chosen << r.emoji;
    return chosen;
}

} // namespace nolu
