#pragma once

// The chat screen's way into calls: the app bar's voice and video buttons,
// the group-call sheet's start, the call-record bubble's action, and in a
// group chat the running group call (checked every 6 s) with its banner.
// Navigation is left to the screen through `openRequested`.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <memory>

namespace nolu {

class ApiClient;
class ChatLockGate;
class CallNotifier;
class CallRepository;

class ChatCallController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationId MEMBER m_conversationId NOTIFY argumentsChanged)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY argumentsChanged)
    Q_PROPERTY(QVariant avatar MEMBER m_avatar NOTIFY argumentsChanged)
    Q_PROPERTY(QString otherUserId MEMBER m_otherUserId NOTIFY argumentsChanged)
    Q_PROPERTY(bool isGroup MEMBER m_isGroup NOTIFY argumentsChanged)
    // The chat's session: a new newest call record checks the group call at once.
    Q_PROPERTY(QObject *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap activeGroupCall READ activeGroupCall NOTIFY activeGroupCallChanged)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY activeGroupCallChanged)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY activeGroupCallChanged)
    Q_PROPERTY(QString bannerSubtitle READ bannerSubtitle NOTIFY activeGroupCallChanged)
    // The banner's call is the one this user is in: "Return to call" in place of "Join".
    Q_PROPERTY(bool inActiveCall READ inActiveCall NOTIFY activeGroupCallChanged)
public:
    explicit ChatCallController(QObject *parent = nullptr);
    ChatCallController(CallNotifier &notifier, ApiClient &client, QObject *parent = nullptr);
    ~ChatCallController() override;

    void setCheckInterval(std::chrono::milliseconds interval) { m_checkTimer.setInterval(interval); }
    bool isChecking() const { return m_checkTimer.isActive(); }
    // The lock gate asked before every check (the process-wide one by default).
    void setGate(ChatLockGate *gate);

    // Group chats: the first check and the 6 s timer.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void initiateCall(bool video);
    Q_INVOKABLE void startGroupCall(bool video);
    Q_INVOKABLE void handleCallBubbleTap(const QString &messageText);
    Q_INVOKABLE void joinActiveCall();
    Q_INVOKABLE void checkActiveGroupCall();
    bool inActiveCall() const;

    QObject *session() const { return m_session; }
    void setSession(QObject *session);
    QVariantMap activeGroupCall() const { return m_active; }
    bool bannerShown() const;
    QString bannerTitle() const;
    QString bannerSubtitle() const;

Q_SIGNALS:
    void argumentsChanged();
    void sessionChanged();
    void activeGroupCallChanged();
    void openRequested(const QString &location, const QVariantMap &extras);
    void groupSheetRequested(bool video);
    void snackRequested(const QString &text);

private:
    QVariantMap groupExtras(bool video) const;
    void join(const QString &callId, bool video);
    QCoro::Task<> joinFlow(QString callId, bool video);
    bool holdsGroupCall(const QString &callId) const;
    // The call held is this group's (minimised or not).
    bool heldHere() const;
    void openHeldCall();
    bool m_wasInActiveCall = false;
    QCoro::Task<> checkFlow();
    QCoro::Task<> bubbleFlow(bool video);

    CallNotifier &m_notifier;
    std::shared_ptr<CallRepository> m_repo;
    QString m_conversationId, m_name, m_otherUserId;
    QVariant m_avatar;
    bool m_isGroup = false;
    QVariantMap m_active;
    QPointer<QObject> m_session;
    QMetaObject::Connection m_sessionLink;
    QTimer m_checkTimer;
    ChatLockGate *m_gate = nullptr;
    QMetaObject::Connection m_gateLink;
    bool m_shown = true;
    quint64 m_checkGeneration = 0;
};

} // namespace nolu
