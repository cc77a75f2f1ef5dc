/*
 * Builds a CallModel from call API JSON in one pass, tolerating absent fields and values of
 * unexpected types. Names are cut to a common length, and fields with two spellings list both
 * keys.
 */
#include "features/calls/models/CallModel.h"

#include "core/utils/JsonRead.h"
#include "core/utils/TextCut.h"
#include "core/utils/Timestamp.h"

namespace nolu {

namespace {
std::optional<QDateTime> timeOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A time sent as a number counts as absent; for created_at the current time then takes its
    // place.
    if (!v.isString())
        return std::nullopt;
    return Timestamp::parse(v.toString());
}
} // namespace

CallModel CallModel::fromJson(const QJsonObject &json)
{
    const QJsonValue inner = json.value(QLatin1String("call"));
    const QJsonObject o = inner.isObject() ? inner.toObject() : json;
    CallModel m;
    m.id = json::optText(o, {"id"});
    m.callerId = json::optText(o, {"caller_id", "caller_uuid"});
    m.calleeId = json::optText(o, {"callee_id", "callee_uuid"});
    m.conversationId = json::optText(o, {"conversation_id"});
    m.type = json::optText(o, {"type"});
    // A missing state reads as "initiating", which matches none of the states the service's poll
    // acts on, so an incomplete answer ends no call.
    m.state = json::optText(o, {"state"}).value_or(QStringLiteral("initiating"));
    m.callerName = textcut::cut(json::optText(o, {"caller_name"}), textcut::kNameChars);
    m.callerAvatar = json::optText(o, {"caller_avatar"});
    m.calleeName = textcut::cut(json::optText(o, {"callee_name"}), textcut::kNameChars);
    m.calleeAvatar = json::optText(o, {"callee_avatar"});
    m.sdpOffer = json::optText(o, {"sdp_offer"});
    m.sdpAnswer = json::optText(o, {"sdp_answer"});
    m.createdAt = timeOf(o, "created_at").value_or(QDateTime::currentDateTime());
    m.answeredAt = timeOf(o, "answered_at");
    m.endedAt = timeOf(o, "ended_at");
    // Parsed from the text form, so 12.5 (text "12.5") is not a duration.
    if (const auto text = json::textOf(o.value(QLatin1String("duration_seconds")))) {
        bool ok = false;
        // Text such as " 42 " gives 42; text that is no whole number leaves the duration unset.
        const qint64 n = text->trimmed().toLongLong(&ok);
        if (ok)
            m.durationSeconds = n;
    }
    return m;
}

} // namespace nolu
