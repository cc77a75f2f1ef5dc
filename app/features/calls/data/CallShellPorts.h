#pragma once

// The call feature as the app shell and the notification service see it: the
// realtime-database inbox of the signed-in user and the process-wide call service.

#include "core/services/placeholders/ShellServices.h"

#include <functional>

namespace nolu {

class CallService;
class FirebaseRtdbService;

// A record from the person the call service is calling is that call's
// crossing call: the service deals with it, the shell never sees it.
class RtdbCallInbox : public CallInboxPort {
public:
    explicit RtdbCallInbox(std::function<FirebaseRtdbService &()> rtdb, std::function<CallService &()> service = {});
    void listenToIncomingCalls(const QString &userId, RecordHandler onRecord) override;
    void stopListeningIncomingCalls() override;

private:
    std::function<FirebaseRtdbService &()> m_rtdb;
    std::function<CallService &()> m_service;
};

class CallServiceShellPort : public CallServicePort {
public:
    explicit CallServiceShellPort(std::function<CallService &()> service);
    QString callId() const override;
    bool isCaller() const override;
    QString conversationId() const override;
    QString remoteUserId() const override;
    bool canAcceptIncomingCall(const QString &callId) const override;
    void markIncomingCallRinging(const QString &callId) override;

private:
    std::function<CallService &()> m_service;
};

} // namespace nolu
