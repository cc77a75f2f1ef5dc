#pragma once

// The ringing side of a one-to-one call. Before it rings, the call API must
// confirm that the call is addressed to the signed-in user by the caller the
// opener named and is still unanswered, this account must not be calling that
// caller itself (another desktop answers such a crossing call), and no other
// call may be held nor another incoming call ring; otherwise the screen leaves
// without ringing. What it shows (type, name, avatar) is the call API's. While
// ringing, exactly one of accept, decline and missed (the 30 s limit, which
// reports the call missed; the call API's end; the service's end callback)
// runs: the handled flag is tested and set before anything is awaited. The
// call API is polled while it rings (one request at a time); the call
// record's status is a hint that asks it at once.

#include "core/services/FirebaseRtdbService.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

#include <chrono>

namespace nolu {

class CallNotifier;
class CallService;

class IncomingCallController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString callId MEMBER m_callId NOTIFY argumentsChanged)
    Q_PROPERTY(QString callType MEMBER m_callType NOTIFY argumentsChanged)
    Q_PROPERTY(QString callerId MEMBER m_callerId NOTIFY argumentsChanged)
    Q_PROPERTY(QString callerName MEMBER m_callerName NOTIFY argumentsChanged)
    Q_PROPERTY(QString callerAvatar MEMBER m_callerAvatar NOTIFY argumentsChanged)
    Q_PROPERTY(QString sdpOffer MEMBER m_sdpOffer NOTIFY argumentsChanged)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY argumentsChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY argumentsChanged)
    // The caller's photo, none for a locked chat.
    Q_PROPERTY(QString shownAvatar READ shownAvatar NOTIFY argumentsChanged)
    Q_PROPERTY(QString typeText READ typeText NOTIFY argumentsChanged)
    Q_PROPERTY(bool ringing READ ringing NOTIFY ringingChanged)
    Q_PROPERTY(bool handled READ handled NOTIFY handledChanged)
    // Why the screen left, when something needs saying ("Answered on another device").
    Q_PROPERTY(QString endMessage READ endMessage NOTIFY handledChanged)
public:
    enum class Outcome {
        none,
        accepted,
        declined,
        missed,
        refused,
        answeredElsewhere
    };
    Q_ENUM(Outcome)

    explicit IncomingCallController(QObject *parent = nullptr);
    IncomingCallController(CallNotifier &notifier, CallService &service, QObject *parent = nullptr);
    ~IncomingCallController() override;

    void setMissedLimit(std::chrono::milliseconds limit) { m_missedLimit = limit; }
    void setPollInterval(std::chrono::milliseconds interval) { m_pollTimer.setInterval(interval); }

    // Confirms the call, then rings; starts the missed limit at once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void accept();
    Q_INVOKABLE void decline();
    // The screen goes, by whatever way: silence and clear the marker; never accepts or declines.
    Q_INVOKABLE void close();

    bool isVideo() const { return m_callType == QStringLiteral("video"); }
    // "Incoming call" for a locked chat.
    QString displayName() const;
    QString shownAvatar() const;
    QString typeText() const { return isVideo() ? QStringLiteral("Incoming Video Call") : QStringLiteral("Incoming Voice Call"); }
    bool ringing() const { return m_ringing; }
    bool handled() const { return m_handled; }
    const QString &endMessage() const { return m_endMessage; }
    Outcome outcome() const { return m_outcome; }
    bool isMissedTimerActive() const { return m_missedTimer.isActive(); }
    bool isListening() const { return m_listener != nullptr; }

Q_SIGNALS:
    void argumentsChanged();
    void ringingChanged();
    void handledChanged();
    // The screen replaces itself with `location`.
    void replaceRequested(const QString &location);
    void leaveRequested();
    // Something to tell the user as the screen leaves.
    void noticeShown(const QString &message);

private:
    QCoro::Task<> confirmAndRing();
    void ring();
    void missed();
    void onMissedLimit();
    void onRecordStatus(const QString &status);
    QCoro::Task<> askTheApi();
    bool takenHere();
    // Sets the handled flag; false when it was already set.
    bool claim(Outcome outcome);
    void silence(bool clearMarker);
    void leave();

    CallNotifier &m_notifier;
    CallService &m_service;
    QMetaObject::Connection m_endConnection;
    CallRecordListenerPtr m_listener;
    bool m_asking = false;
    bool m_askAgain = false; // the record changed while a request was on its way
    bool m_silenced = false; // the record told of an end the API has not confirmed yet
    QString m_callId, m_callType = QStringLiteral("audio"), m_callerId, m_callerName = QStringLiteral("Unknown"),
                      m_callerAvatar, m_sdpOffer;
    std::chrono::milliseconds m_missedLimit{30000};
    QTimer m_missedTimer;
    QTimer m_pollTimer;
    QString m_endMessage;
    bool m_started = false;
    bool m_ringing = false;
    bool m_handled = false;
    bool m_shown = true;
    Outcome m_outcome = Outcome::none;
};

} // namespace nolu
