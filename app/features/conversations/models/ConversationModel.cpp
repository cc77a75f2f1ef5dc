#include "features/conversations/models/ConversationModel.h"

#include "core/services/ContactNameService.h"
#include "core/services/DecryptedTextMemo.h"
#include "core/services/E2eeService.h"
#include "core/utils/JsonRead.h"

#include <QMutex>

namespace nolu {

namespace {
std::optional<QJsonObject> objectMember(const QJsonObject &json, json::Keys keys, const char *what)
{
    const QJsonValue v = json::first(json, keys);
    if (!json::isPresent(v))
        return std::nullopt;
    if (!v.isObject())
        throw json::FormatError(what);
    return v.toObject();
}

bool hasText(const std::optional<QString> &v)
{
    return v && !v->isEmpty();
}

// The list refreshes every few seconds with the same last messages: a payload
// read once is not decrypted again (only its short preview is kept). The list
// is read on the thread pool: the memo is taken under its lock.
DecryptedTextMemo &previewMemo()
{
    return previewTextMemo();
}
QMutex &previewMemoLock()
{
    return previewTextMemoLock();
}

// What is decrypted of a long payload for its preview: the first line after
// any leading spaces, cut to kPreviewChars, lies within it but for freaks.
constexpr qsizetype kPreviewReadChars = 4096;

QString readablePreview(const QString &text, const QString &conversationId, E2eeService &e2ee)
{
    if (!E2eeService::isEncrypted(text))
        return ConversationModel::previewOf(text);
    const QString key = QString::number(quintptr(&e2ee)) + QLatin1Char('/') + conversationId;
    DecryptedTextMemo::Lookup seen;
    {
        const QMutexLocker lock(&previewMemoLock());
        seen = previewMemo().lookup(key, text);
    }
    if (seen.value)
        return *std::move(seen.value);
    // Only the start of a long payload is decrypted: the preview is its first line.
    QString preview = ConversationModel::previewOf(e2ee.readableStart(text, conversationId, kPreviewReadChars));
    const QMutexLocker lock(&previewMemoLock());
    previewMemo().remember(key, seen, preview);
    return preview;
}
} // namespace

QString ConversationModel::previewOf(const QString &text)
{
    const QStringView whole(text);
    qsizetype start = 0;
    while (start < whole.size() && whole.at(start).isSpace())
        ++start;
    QStringView line = whole.mid(start, kPreviewChars + 1);
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('\n') || line.at(i) == QLatin1Char('\r')) {
            line = line.left(i);
            break;
        }
    }
    if (line.size() <= kPreviewChars)
        return line.size() == text.size() ? text : line.toString();
    qsizetype end = kPreviewChars - 1;
    if (line.at(end - 1).isHighSurrogate())
        --end;
    return line.left(end).toString() + QChar(0x2026);
}

ConversationModel ConversationModel::fromJson(const QJsonObject &json)
{
    return fromJson(json, E2eeService::instance());
}

ConversationModel ConversationModel::fromJson(const QJsonObject &json, E2eeService &e2ee)
{
    ConversationModel c;
    c.id = json::text(json, {"id", "uuid"});
    c.type = json::text(json, {"type"}, QStringLiteral("private"));
    if (const auto group = objectMember(json, {"group"}, "conversation group is not an object"))
        c.group = GroupInfo::fromJson(*group);
    if (const auto user = objectMember(json, {"other_user", "participant"}, "conversation user is not an object"))
        c.otherUser = UserModel::fromJson(*user);
    const QJsonValue last = json.value(QLatin1String("last_message"));
    if (last.isObject()) {
        const QJsonObject message = last.toObject();
        c.lastMessage = json::optText(message, {"text", "preview", "content", "text_content"});
        if (c.lastMessage)
            c.lastMessage = readablePreview(*c.lastMessage, c.id, e2ee);
        // A last message deleted for everyone has no text; the chat still has a message.
        if (!hasText(c.lastMessage) && json::looseBool(message, {"is_deleted"}))
            c.lastMessage = kDeletedPreview;
        c.lastMessageAt = json::optText(message, {"created_at"});
    }
    c.updatedAt = json::optText(json, {"updated_at"});
    c.unreadCount = json::wholeNumber(json.value(QLatin1String("unread_count"))).value_or(0);
    return c;
}

bool ConversationModel::isGroup() const
{
    return type == QLatin1String("group");
}

bool ConversationModel::isSavedMessages() const
{
    return type == QLatin1String("saved_messages");
}

bool ConversationModel::isSelf() const
{
    if (isSavedMessages())
        return true;
    return otherUser && otherUser->username
           && (*otherUser->username == QLatin1String("you") || *otherUser->username == QLatin1String("saved_messages"));
}

QString ConversationModel::displayName() const
{
    return displayName(ContactNameService::instance());
}

QString ConversationModel::displayName(ContactNameService &names) const
{
    if (isSelf())
        return QStringLiteral("Saved Messages (You)");
    if (isGroup())
        return group ? group->name : QStringLiteral("Group");
    QString name;
    if (otherUser && !otherUser->displayName.isEmpty() && otherUser->displayName != QLatin1String("Unknown"))
        name = otherUser->displayName;
    else if (otherUser && hasText(otherUser->phoneNumber))
        name = *otherUser->phoneNumber;
    else if (otherUser && hasText(otherUser->username))
        name = *otherUser->username;
    else
        name = QStringLiteral("User");
    if (!otherUser)
        return names.getName(name, QString());
    return names.getName(name, otherUser->id, otherUser->phoneNumber);
}

std::optional<QString> ConversationModel::displayAvatar() const
{
    if (isGroup())
        return group ? group->avatar : std::nullopt;
    return otherUser ? otherUser->profilePhoto : std::nullopt;
}

} // namespace nolu
