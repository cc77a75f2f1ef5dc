#pragma once

// The state holder through which screens start, answer, decline and end
// calls and switch microphone, camera and speaker. It mirrors every state
// change of the call service into a CallUiState and counts the connected
// call's duration in whole seconds. `callProvider()` holds the one instance;
// QML reaches it as the singleton `CallNotifier`.

#include "features/calls/data/CallService.h"
#include "features/calls/state/CallUiState.h"

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QVariant>

#include <chrono>

namespace nolu {

class CallNotifier : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallNotifier)
    QML_SINGLETON
    Q_PROPERTY(QString callState READ callStateText NOTIFY stateChanged)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY stateChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY stateChanged)
    Q_PROPERTY(bool isSpeaker READ isSpeaker NOTIFY stateChanged)
    Q_PROPERTY(bool isCamOn READ isCamOn NOTIFY stateChanged)
    Q_PROPERTY(bool isCaller READ isCaller NOTIFY stateChanged)
    Q_PROPERTY(QVariant remoteUserId READ remoteUserId NOTIFY stateChanged)
    Q_PROPERTY(QVariant remoteUserName READ remoteUserName NOTIFY stateChanged)
    Q_PROPERTY(QVariant remoteAvatar READ remoteAvatar NOTIFY stateChanged)
    Q_PROPERTY(int durationSeconds READ durationSeconds NOTIFY stateChanged)
public:
    explicit CallNotifier(CallService &service, std::chrono::milliseconds tick = std::chrono::seconds(1),
                          QObject *parent = nullptr);
    ~CallNotifier() override;

    static CallNotifier *create(QQmlEngine *, QJSEngine *);

    const CallUiState &state() const { return m_state; }
    CallService &service() const { return m_service; }
    bool isTicking() const { return m_durationTimer.isActive(); }

    Q_INVOKABLE QString startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                                    const QVariant &remoteAvatar, bool video, const QVariant &conversationId = {});
    Q_INVOKABLE QString startGroupCallUi(const QString &conversationId, const QVariant &groupAvatar,
                                         const QString &groupName, bool video);
    // True once the service accepted the join (or already holds this call).
    QCoro::Task<bool> joinGroupCallUi(QString callId, QString conversationId, std::optional<QString> groupAvatar,
                                      QString groupName, bool video);
    QCoro::Task<> acceptCall(QString callId, std::optional<QString> callerAvatar, QString callerId,
                             QString callerName, QString sdpOffer, bool video);
    QCoro::Task<> declineCall(QString callId);
    QCoro::Task<> hangUp();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleCamera();
    QCoro::Task<> toggleSpeaker();
    void dispose();

    // For QML: the same operations, not awaited.
    Q_INVOKABLE void joinGroupCall(const QString &callId, const QString &conversationId, const QVariant &groupAvatar,
                                   const QString &groupName, bool video);
    Q_INVOKABLE void accept(const QString &callId, const QString &callerAvatar, const QString &callerId,
                            const QString &callerName, const QString &sdpOffer, bool video);
    Q_INVOKABLE void decline(const QString &callId);
    Q_INVOKABLE void endCall();
    Q_INVOKABLE void switchSpeaker();

    QString callStateText() const { return callStateName(m_state.callState); }
    bool isVideo() const { return m_state.isVideo; }
    bool isMuted() const { return m_state.isMuted; }
    bool isSpeaker() const { return m_state.isSpeaker; }
    bool isCamOn() const { return m_state.isCamOn; }
    bool isCaller() const { return m_state.isCaller; }
    QVariant remoteUserId() const { return optional(m_state.remoteUserId); }
    QVariant remoteUserName() const { return optional(m_state.remoteUserName); }
    QVariant remoteAvatar() const { return optional(m_state.remoteAvatar); }
    int durationSeconds() const { return m_state.durationSeconds; }

Q_SIGNALS:
    void stateChanged();

private:
    static QVariant optional(const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); }
    void publish(const CallUiState::Changes &changes);
    void onServiceStateChanged(CallState state);
    void startDurationTimer();
    void publishDuration();
    void endDurationTimer();
    void sync();

    CallService &m_service;
    CallUiState m_state;
    QTimer m_durationTimer;
};

// The one holder; building it hands the service a repository on the shared API client.
CallNotifier &callProvider();

} // namespace nolu
