#pragma once

// Two people who call each other at the same moment: each one's own call
// crosses the other's. Both sides settle on the same call from what the call
// API holds, whichever of them sees the crossing first: the call with the
// lower id stays, its caller waits for the answer, and the other side answers
// it and withdraws its own. The other call must be confirmed by the call API
// (ringing, placed within the ring limit, from the person called to this
// user) before anything is withdrawn: a record in the shared database proves
// nothing about who wrote it, nor whether it is still current.

#include "features/calls/models/CallModel.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <memory>

namespace nolu {

class CallFlow;
class CallService;
class OutgoingCall;

class CallCrossing {
public:
    explicit CallCrossing(CallService &service) : m_service(service) {}

    // A ringing inbox record from the person the held call is calling: true
    // when it is taken here (the shell rings nothing for it).
    bool take(const QJsonObject &record);
    // The own inbox, read once the own call is written: a call from the person
    // called that rang before this one existed has crossed it as well.
    QCoro::Task<> checkInbox();

    // Between seeing a crossing call and holding the call that stays.
    bool resolving() const { return m_resolving; }
    // The user hangs up while it resolves: the own call ends and the other is declined.
    QCoro::Task<> hangUp();

    // Whether `call` is the other person's call crossing one to them, as the
    // call API holds it: ringing, unanswered, placed within the ring window of `reference`.
    static bool confirms(const CallModel &call, const QString &self, const QString &callerId,
                         const QDateTime &reference, qint64 ringWindowSeconds);

private:
    QCoro::Task<> resolve(std::shared_ptr<CallFlow> own, QString theirs, QString callerId);
    QCoro::Task<> settle(std::shared_ptr<CallFlow> own, QString theirs, QString callerId);
    QCoro::Task<> answerTheirs(std::shared_ptr<CallFlow> own, CallModel theirs);
    QCoro::Task<> declineTheirs(QString theirs);

    CallService &m_service;
    std::weak_ptr<CallFlow> m_own; // the call the ids seen below crossed
    QSet<QString> m_seen;          // crossing ids already dealt with for it
    bool m_resolving = false;
    bool m_hungUp = false;
};

} // namespace nolu
