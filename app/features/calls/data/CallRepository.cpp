/*
 * Sends the call requests to the server and unwraps the "data" member of each answer it needs.
 * Failures are handled in two ways. Starting a call, answering, changing state and sending a
 * candidate let exceptions reach the caller, while lookups, list fetches and joining or leaving a
 * group call turn them into an empty result. The helpers at the top decide how strictly an answer
 * is read.
 */
#include "features/calls/data/CallRepository.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/ApiException.h"
#include "core/api/FormatError.h"
#include "core/utils/OrderedJson.h"

#include <QJsonArray>

namespace nolu {

namespace {
// A missing member comes back as Undefined, not Null, which is why the readers that care test for
// both.
QJsonValue dataOf(const QJsonObject &envelope)
{
    return envelope.value(QLatin1String("data"));
}

// "data" of an answer whose result the caller must have: null is an empty
// object, any other non-object a failure.
QJsonObject requiredObject(const QJsonObject &envelope)
{
    const QJsonValue data = dataOf(envelope);
    if (data.isNull() || data.isUndefined())
        return {};
    // An array or a text lands here: {"data": []} throws, while {"data": null} and {} give an
    // empty object.
    if (!data.isObject())
        throw formatError(QStringLiteral("Invalid call response"));
    return data.toObject();
}

// The objects of a list member; none when any entry is not an object.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    // An absent list counts as an empty one; nullopt is kept for a value of the wrong shape.
    if (value.isNull() || value.isUndefined())
        return QList<QJsonObject>{};
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue &entry : value.toArray()) {
        // One bad entry rejects the whole list: two objects and a number give nullopt, not the two
        // objects.
        if (!entry.isObject())
            return std::nullopt;
        out.append(entry.toObject());
    }
    return out;
}

// Reads an object nested in data under key. The fallback serves answers that may hold the object
// either nested or as data itself: with key "call", both {"call": {"id": 1}} and {"id": 1} give
// {"id": 1}.
std::optional<QJsonObject> memberObject(const QJsonValue &data, const char *key, bool fallBackToData)
{
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue member = data.toObject().value(QLatin1String(key));
    if (member.isNull() || member.isUndefined())
        return fallBackToData ? std::optional<QJsonObject>(data.toObject()) : std::nullopt;
    // A member that is present but of another type gives nothing, even with the fallback on.
    if (!member.isObject())
        return std::nullopt;
    return member.toObject();
}
} // namespace

// The arguments are taken by value so that they live in the coroutine frame while the request is
// under way. Errors, including a malformed answer, reach the caller.
QCoro::Task<QJsonObject> CallRepository::initiateCall(QString callId, QString calleeId,
                                                      std::optional<QString> conversationId, QString sdpOffer,
                                                      QString type)
{
    json::OrderedObject body;
    // The same id goes out under both names.
    body.add(QStringLiteral("id"), callId)
        .add(QStringLiteral("call_id"), callId)
        .add(QStringLiteral("callee_id"), calleeId)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("sdp_offer"), sdpOffer);
    // Without a conversation the member is left out, not sent as null.
    if (conversationId)
        body.add(QStringLiteral("conversation_id"), *conversationId);
    const QJsonObject envelope = co_await m_client.postText(QStringLiteral("/calls/initiate"), body.text());
    co_return requiredObject(envelope);
}

QCoro::Task<std::optional<CallModel>> CallRepository::getCall(QString callId)
{
    // Callers that must tell a missing call from a failed request need lookupCall, since both are
    // an empty optional here.
    const Lookup found = co_await lookupCall(callId);
    co_return found.call;
}

// Never passes an exception on; the result says what is known. No call and neither flag raised
// means that the question is still open, so it should not be read as the call being gone.
QCoro::Task<CallRepository::Lookup> CallRepository::lookupCall(QString callId)
{
    Lookup out;
    try {
        const QJsonObject envelope = co_await m_client.get(ApiEndpoints::callById(callId));
        const QJsonValue data = dataOf(envelope);
        if (data.isObject())
            out.call = CallModel::fromJson(data.toObject());
    } catch (const ApiException &e) {
        // An error without a status counts as 0, which raises neither flag.
        const int status = e.statusCode().value_or(0);
        out.notFound = status == 404;
        // Refused means that the server rejected the request itself, as with 403. A timeout (408),
        // too many requests (429) and 5xx are left out because they can pass; 404 has its own
        // flag.
        out.refused = status >= 400 && status < 500 && status != 404 && status != 408 && status != 429;
    } catch (...) {
    }
    co_return out;
}

QCoro::Task<> CallRepository::answerCall(QString callId, QString sdpAnswer)
{
    json::OrderedObject body;
    body.add(QStringLiteral("sdp_answer"), sdpAnswer);
    co_await m_client.postText(ApiEndpoints::callAnswer(callId), body.text());
}

QCoro::Task<> CallRepository::updateState(QString callId, QString state, std::optional<qint64> durationSeconds)
{
    json::OrderedObject body;
    body.add(QStringLiteral("state"), state);
    // A zero or negative duration is left out, just like an absent one.
    if (durationSeconds && *durationSeconds > 0)
        body.add(QStringLiteral("duration_seconds"), *durationSeconds);
    co_await m_client.patchText(ApiEndpoints::callState(callId), body.text());
}

QCoro::Task<> CallRepository::addIceCandidate(QString callId, QString candidate, int sdpMLineIndex,
                                              std::optional<QString> sdpMid)
{
    json::OrderedObject body;
    // An absent sdpMid is sent as an explicit null, so the member is in every body, unlike
    // conversation_id in initiateCall.
    body.add(QStringLiteral("candidate"), candidate)
        .add(QStringLiteral("sdp_mid"), sdpMid ? QJsonValue(*sdpMid) : QJsonValue(QJsonValue::Null))
        .add(QStringLiteral("sdp_m_line_index"), sdpMLineIndex);
    co_await m_client.postText(ApiEndpoints::callIce(callId), body.text());
}

// A failed request, a malformed answer and no candidates all give an empty list, so an empty
// result is no proof that there are none.
QCoro::Task<QList<QJsonObject>> CallRepository::getIceCandidates(QString callId, int since)
{
    try {
        QVariantMap query;
        query.insert(QStringLiteral("since"), since);
        const QJsonObject envelope = co_await m_client.get(ApiEndpoints::callIce(callId), query);
        const QJsonValue data = dataOf(envelope);
        if (data.isNull() || data.isUndefined())
            co_return QList<QJsonObject>{};
        if (!data.isObject())
            co_return QList<QJsonObject>{};
        co_return objectList(data.toObject().value(QLatin1String("candidates"))).value_or(QList<QJsonObject>{});
    } catch (...) {
    }
    co_return QList<QJsonObject>{};
}

QCoro::Task<QList<QJsonObject>> CallRepository::getIceServers()
{
    try {
        const QJsonObject envelope = co_await m_client.get(QStringLiteral("/calls/ice-servers"));
        const QJsonValue data = dataOf(envelope);
        if (!data.isObject())
            co_return QList<QJsonObject>{};
        // The result is empty if even one entry is malformed. CallMedia::createPeerConnection
        // takes an empty list as nothing to merge and keeps its built-in servers.
        co_return objectList(data.toObject().value(QLatin1String("ice_servers"))).value_or(QList<QJsonObject>{});
    } catch (...) {
    }
    co_return QList<QJsonObject>{};
}

// Differs from joinGroupCall in that errors are thrown: the caller learns that the group call was
// not started.
QCoro::Task<QJsonObject> CallRepository::initiateGroupCall(QString callId, QString conversationId, QString type)
{
    json::OrderedObject body;
    body.add(QStringLiteral("id"), callId)
        .add(QStringLiteral("call_id"), callId)
        .add(QStringLiteral("conversation_id"), conversationId)
        .add(QStringLiteral("type"), type);
    const QJsonObject envelope = co_await m_client.postText(QStringLiteral("/calls/group/initiate"), body.text());
    co_return requiredObject(envelope);
}

QCoro::Task<std::optional<QJsonObject>> CallRepository::joinGroupCall(QString callId, bool isMuted, bool isVideoOn)
{
    try {
        json::OrderedObject body;
        body.add(QStringLiteral("is_muted"), isMuted).add(QStringLiteral("is_video_on"), isVideoOn);
        const QJsonObject envelope = co_await m_client.postText(ApiEndpoints::groupCallJoin(callId), body.text());
        const QJsonValue data = dataOf(envelope);
        // An accepted request whose data is not an object gives nullopt as well, the same as a
        // failed one.
        if (data.isObject())
            co_return data.toObject();
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<> CallRepository::leaveGroupCall(QString callId)
{
    // Any failure is dropped, so leaving never disturbs the caller, who also cannot tell whether
    // the server heard of it.
    try {
        co_await m_client.post(ApiEndpoints::groupCallLeave(callId));
    } catch (...) {
    }
}

QCoro::Task<std::optional<QJsonObject>> CallRepository::getGroupCall(QString callId)
{
    try {
        const QJsonObject envelope = co_await m_client.get(ApiEndpoints::groupCallById(callId));
        // The fallback is on, so data without a "call" member is itself taken as the call.
        co_return memberObject(dataOf(envelope), "call", true);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QJsonObject>> CallRepository::getActiveGroupCall(QString conversationId)
{
    try {
        const QJsonObject envelope = co_await m_client.get(ApiEndpoints::groupCallActive(conversationId));
        // No fallback here: a missing or null "active_call" means that no call is running, and
        // returning data instead would report one. A failed request also gives nullopt.
        co_return memberObject(dataOf(envelope), "active_call", false);
    } catch (...) {
    }
    co_return std::nullopt;
}

} // namespace nolu
