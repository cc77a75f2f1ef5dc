// Group calls: start and join, registered with the call API, no peer connection.
#include "features/calls/data/CallService.h"

#include "core/api/ApiException.h"
#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/CallServiceSupport.h"

#include <QJsonArray>

namespace nolu {

using namespace calls_detail;

// ---- group calls ----

QString CallService::startGroupCallUi(const QString &conversationId, const std::optional<QString> &groupAvatar,
                                      const QString &groupName, bool video)
{
    if (busy() || m_tearingDown) {
        // No id: the caller would open a screen for the call already held.
        log(QStringLiteral("startGroupCallUi ignored: a call is already active"));
        return {};
    }
    const quint64 g = beginCall();
    const QString id = newCallId();
    m_callId = id;
    m_conversationId = conversationId;
    m_isGroupCall = true;
    m_isVideo = video;
    m_isCaller = true;
    m_remoteUserName = groupName;
    m_remoteAvatar = groupAvatar;
    m_isSpeaker = true;
    setState(CallState::initiating);
    async::spawn(connectGroupCall(g, id, conversationId, video), "CallService.groupStart");
    return id;
}

QCoro::Task<> CallService::connectGroupCall(quint64 g, QString callId, QString conversationId, bool video)
{
    bool failed = false;
    try {
        co_await m_deps.media->initRenderers();
        if (!alive(g))
            co_return;
        if (!co_await captureLocal(g, video))
            co_return;
        const QString type = video ? QStringLiteral("video") : QStringLiteral("audio");
        const QJsonObject data = co_await activeRepo().initiateGroupCall(callId, conversationId, type);
        if (!alive(g))
            co_return;
        std::optional<QString> serverId;
        const QJsonValue call = data.value(QStringLiteral("call"));
        if (!call.isUndefined() && !call.isNull() && !call.isObject())
            throw std::runtime_error("\"call\" is not an object");
        if (call.isObject())
            serverId = idFrom(call.toObject(), {"id"});
        if (!serverId)
            serverId = idFrom(data, {"call_id", "id"});
        if (serverId && !serverId->isEmpty())
            m_callId = *serverId;
        enterConnected(g);
    } catch (const std::exception &e) {
        log(QStringLiteral("group call start failed: ") + errorText(e));
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed && alive(g))
        co_await cleanup(CallEndReason::failed);
}

QCoro::Task<bool> CallService::joinGroupCallUi(QString callId, QString conversationId,
                                               std::optional<QString> groupAvatar, QString groupName, bool video)
{
    if (busy() || m_tearingDown) {
        // Already in this very call: nothing to join, its screen may open.
        if (m_isGroupCall && m_callId == callId && !m_tearingDown)
            co_return true;
        log(QStringLiteral("joinGroupCallUi refused: a call is already active"));
        co_return false;
    }
    const quint64 g = beginCall();
    co_await m_deps.media->stopAudio();
    if (!alive(g))
        co_return false;
    m_callId = callId;
    m_conversationId = conversationId;
    m_isGroupCall = true;
    m_isVideo = video;
    m_isCaller = false;
    m_remoteUserName = groupName;
    m_remoteAvatar = groupAvatar;
    m_isSpeaker = true;
    setState(CallState::connecting);
    co_return co_await joinFlow(g, callId, video);
}

QCoro::Task<bool> CallService::joinFlow(quint64 g, QString callId, bool video)
{
    bool failed = false;
    try {
        co_await m_deps.media->initRenderers();
        if (!alive(g))
            co_return false;
        if (!co_await captureLocal(g, video))
            co_return false;
    } catch (const std::exception &e) {
        log(QStringLiteral("group call join failed: ") + errorText(e));
        failed = true;
    }
    if (failed) {
        if (alive(g))
            co_await cleanup(CallEndReason::failed);
        co_return false;
    }
    const std::optional<QJsonObject> joined = co_await activeRepo().joinGroupCall(callId, m_isMuted, m_isCamOn);
    if (!alive(g))
        co_return false;
    if (!joined) {
        // A refused join is not a joined call.
        log(QStringLiteral("joinGroupCall refused by the service: ") + callId);
        co_await cleanup(CallEndReason::failed);
        co_return false;
    }
    enterConnected(g);
    co_return true;
}

} // namespace nolu
