#include "features/chat/models/ReplyInfo.h"

#include "core/utils/JsonRead.h"

namespace nolu {

ReplyInfo ReplyInfo::fromJson(const QJsonObject &json)
{
    ReplyInfo reply;
    reply.id = json::text(json, {"id"});
    reply.text = json::optText(json, {"text"});
    reply.type = json::text(json, {"type"}, QStringLiteral("text"));
    reply.senderName = json::optText(json, {"sender_name", "display_name"});
    return reply;
}

QString ReplyInfo::preview() const
{
    if (text && !text->isEmpty()) {
        if (text->contains(QLatin1String("\"ciphertext\"")) && text->contains(QLatin1String("\"iv\"")))
            return QStringLiteral("🔒 Encrypted message");
        return *text;
    }
    if (type == QLatin1String("text"))
        return QString();
    if (type.isEmpty())
        return QStringLiteral("📎 Attachment");
    return QStringLiteral("📎 ") + type.left(1).toUpper() + type.mid(1);
}

} // namespace nolu
