#include "features/chat/models/ReplyInfo.h"

#include "core/services/E2eeService.h"
#include "core/utils/JsonRead.h"
#include "core/utils/TextCut.h"

namespace nolu {

ReplyInfo ReplyInfo::fromJson(const QJsonObject &json)
{
    ReplyInfo reply;
    reply.id = json::text(json, {"id"});
    reply.text = json::optText(json, {"text"});
    // A payload is cut only once decrypted: a cut one reads as nothing.
    if (reply.text && !E2eeService::isEncrypted(*reply.text))
        reply.text = cutQuote(*reply.text);
    reply.type = textcut::cut(json::text(json, {"type"}, QStringLiteral("text")), textcut::kTypeChars);
    reply.senderName = textcut::cut(json::optText(json, {"sender_name", "display_name"}), textcut::kNameChars);
    return reply;
}

QString ReplyInfo::cutQuote(const QString &text)
{
    if (text.size() <= kQuoteChars)
        return text;
    qsizetype end = kQuoteChars - 1;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

QString ReplyInfo::preview() const
{
    if (text && !text->isEmpty()) {
        // The keys of an old-style payload stand near its start or its end:
        // only those ends are looked into.
        const QStringView whole(*text);
        const QStringView head = whole.left(kQuoteChars);
        const QStringView tail = whole.right(kQuoteChars);
        const auto has = [&](QLatin1String key) { return head.contains(key) || tail.contains(key); };
        if (has(QLatin1String("\"ciphertext\"")) && has(QLatin1String("\"iv\"")))
            return QStringLiteral("🔒 Encrypted message");
        return cutQuote(*text);
    }
    if (type == QLatin1String("text"))
        return QString();
    if (type.isEmpty())
        return QStringLiteral("📎 Attachment");
    return QStringLiteral("📎 ") + type.left(1).toUpper() + type.mid(1);
}

} // namespace nolu
