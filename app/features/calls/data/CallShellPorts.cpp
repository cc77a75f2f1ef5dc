#include "features/calls/data/CallShellPorts.h"

#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallService.h"

#include <QJsonObject>

namespace nolu {

RtdbCallInbox::RtdbCallInbox(std::function<FirebaseRtdbService &()> rtdb, std::function<CallService &()> service)
    : m_rtdb(std::move(rtdb)), m_service(std::move(service))
{
}

void RtdbCallInbox::listenToIncomingCalls(const QString &userId, RecordHandler onRecord)
{
    // A crossing record the call held could not settle comes back here to ring.
    if (m_service)
        m_service().setIncomingHandOff([onRecord](const QJsonObject &record) {
            if (onRecord)
                onRecord(record.toVariantMap());
        });
    m_rtdb().listenToIncomingCalls(userId, [service = m_service, onRecord = std::move(onRecord)](const QJsonObject &record) {
        if (service && service().takeCrossingCall(record))
            return;
        if (onRecord)
            onRecord(record.toVariantMap());
    });
}

void RtdbCallInbox::stopListeningIncomingCalls()
{
    if (m_service)
        m_service().setIncomingHandOff({});
    m_rtdb().stopListeningIncomingCalls();
}

CallServiceShellPort::CallServiceShellPort(std::function<CallService &()> service) : m_service(std::move(service)) {}

QString CallServiceShellPort::callId() const
{
    return m_service().callId().value_or(QString());
}

bool CallServiceShellPort::isCaller() const
{
    return m_service().isCaller();
}

QString CallServiceShellPort::conversationId() const
{
    return m_service().conversationId().value_or(QString());
}

QString CallServiceShellPort::remoteUserId() const
{
    return m_service().remoteUserId().value_or(QString());
}

bool CallServiceShellPort::canAcceptIncomingCall(const QString &callId) const
{
    return m_service().canAcceptIncomingCall(callId);
}

void CallServiceShellPort::markIncomingCallRinging(const QString &callId)
{
    m_service().markIncomingCallRinging(callId);
}

} // namespace nolu
