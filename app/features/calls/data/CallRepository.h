#pragma once

// The client of the service's call API ("/calls/..."): one-to-one calls,
// their states and ICE candidates, the ICE-server list and group calls. It
// keeps no state between requests.
//
// Failures: initiateCall, initiateGroupCall, answerCall, updateState and
// addIceCandidate let the ApiClient's error (ApiException, FormatError, the
// transport's) reach the caller; the lookups give null / an empty list on
// any failure, a value of the wrong JSON kind included; leaveGroupCall
// swallows every error.

#include "features/calls/models/CallModel.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nolu {

class ApiClient;

class CallRepository {
public:
    explicit CallRepository(ApiClient &client) : m_client(client) {}

    // POST "/calls/initiate" {"id", "call_id", "callee_id", "type", "sdp_offer"[, "conversation_id"]}.
    // The answer's "data" (an empty object when null); it may carry the
    // service's own id under "call_id" or "id".
    QCoro::Task<QJsonObject> initiateCall(QString callId, QString calleeId, std::optional<QString> conversationId,
                                          QString sdpOffer, QString type);
    QCoro::Task<std::optional<CallModel>> getCall(QString callId);
    // As getCall, telling apart a call the service does not know (404): one
    // held that way is over, whatever either side still thinks.
    struct Lookup {
        std::optional<CallModel> call;
        bool notFound = false;
        // The API answered but will not show the call to this user (a 4xx
        // other than 404, 408 and 429): asking again changes nothing.
        bool refused = false;
    };
    QCoro::Task<Lookup> lookupCall(QString callId);
    QCoro::Task<> answerCall(QString callId, QString sdpAnswer);
    // "duration_seconds" goes only when a duration greater than 0 is given.
    QCoro::Task<> updateState(QString callId, QString state, std::optional<qint64> durationSeconds = std::nullopt);
    QCoro::Task<> addIceCandidate(QString callId, QString candidate, int sdpMLineIndex, std::optional<QString> sdpMid);
    // Entries behind the first `since` of the call's list; each holds
    // "candidate", "sdpMid"|"sdp_mid" and "sdpMLineIndex"|"sdp_m_line_index".
    QCoro::Task<QList<QJsonObject>> getIceCandidates(QString callId, int since);
    // WebRTC ICE-server objects: "urls" (text or list), optional "username", "credential".
    QCoro::Task<QList<QJsonObject>> getIceServers();

    // POST "/calls/group/initiate"; the id may come back under "call"."id", "call_id" or "id".
    QCoro::Task<QJsonObject> initiateGroupCall(QString callId, QString conversationId, QString type);
    QCoro::Task<std::optional<QJsonObject>> joinGroupCall(QString callId, bool isMuted, bool isVideoOn);
    QCoro::Task<> leaveGroupCall(QString callId);
    QCoro::Task<std::optional<QJsonObject>> getGroupCall(QString callId);
    // The conversation's running group call ("id", "state", "type", "participants").
    QCoro::Task<std::optional<QJsonObject>> getActiveGroupCall(QString conversationId);

private:
    ApiClient &m_client;
};

} // namespace nolu
