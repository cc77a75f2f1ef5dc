#pragma once

// The group-call screen's state: who takes part (the call API's record,
// polled every 2 s), the elapsed time, the own switches (straight on the call
// service), the own preview's place and the way out. Polls are numbered; an
// answer older than the last one applied is dropped.

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>

namespace nolu {

class ApiClient;
class CallRepository;
class CallService;

struct GroupParticipant {
    bool own = false;
    QString name;
    QString avatar;
    bool muted = false;
    bool cameraOn = false;
};

class GroupCallController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString callId MEMBER m_callId NOTIFY argumentsChanged)
    Q_PROPERTY(QString groupName MEMBER m_groupName NOTIFY argumentsChanged)
    Q_PROPERTY(QString groupAvatar MEMBER m_groupAvatar NOTIFY argumentsChanged)
    Q_PROPERTY(QString conversationId MEMBER m_conversationId NOTIFY argumentsChanged)
    // The group's name and photo as shown: "Group call" and none for a locked group.
    Q_PROPERTY(QString shownName READ shownName NOTIFY argumentsChanged)
    Q_PROPERTY(QString shownAvatar READ shownAvatar NOTIFY argumentsChanged)
    Q_PROPERTY(bool isVideo MEMBER m_isVideo NOTIFY argumentsChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString layout READ layout NOTIFY changed)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(int participantCount READ participantCount NOTIFY changed)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY changed)
    Q_PROPERTY(bool isCamOn READ isCamOn NOTIFY changed)
    Q_PROPERTY(bool isSpeaker READ isSpeaker NOTIFY changed)
    Q_PROPERTY(bool previewShown READ previewShown NOTIFY changed)
    Q_PROPERTY(qreal previewRight READ previewRight NOTIFY previewMoved)
    Q_PROPERTY(qreal previewTop READ previewTop NOTIFY previewMoved)
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY controlsShownChanged)
    Q_PROPERTY(QObject *localRenderer READ localRenderer CONSTANT)
    Q_PROPERTY(QObject *remoteRenderer READ remoteRenderer CONSTANT)
public:
    explicit GroupCallController(QObject *parent = nullptr);
    GroupCallController(CallService &service, ApiClient &client, QObject *parent = nullptr);
    ~GroupCallController() override;

    // "hero" (0 or 1), "stack" (2), "grid" (3, 4), "strip" (5 or more).
    static QString layoutFor(int count);
    static GroupParticipant readParticipant(const QJsonObject &record, const QString &selfId);
    // The preview's new (right, top) after a drag by (dx, dy) in a window of `width` x `height`.
    static QPointF clampPreview(QPointF at, qreal dx, qreal dy, qreal width, qreal height);

    void setPollInterval(std::chrono::milliseconds interval) { m_poll.setInterval(interval); }

    QString shownName() const;
    QString shownAvatar() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void endCall();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void toggleSpeaker();
    Q_INVOKABLE void toggleControls();
    Q_INVOKABLE void dragPreview(qreal dx, qreal dy, qreal width, qreal height);
    Q_INVOKABLE void invite();

    // One poll answer; `seq` is the number its request was given.
    void applyPoll(int seq, const std::optional<QJsonObject> &record);
    int elapsedSeconds() const;
    const QList<GroupParticipant> &participants() const { return m_participants; }

    QString subtitle() const;
    QString layout() const { return layoutFor(int(m_participants.size())); }
    QVariantList cards() const;
    int participantCount() const { return int(m_participants.size()); }
    bool isMuted() const;
    bool isCamOn() const;
    bool isSpeaker() const;
    bool previewShown() const;
    qreal previewRight() const { return m_preview.x(); }
    qreal previewTop() const { return m_preview.y(); }
    bool controlsShown() const { return m_controlsShown; }
    QObject *localRenderer() const;
    QObject *remoteRenderer() const;
    bool isPolling() const { return m_poll.isActive(); }

Q_SIGNALS:
    void argumentsChanged();
    void changed();
    void previewMoved();
    void controlsShownChanged();
    void snackRequested(const QString &text);
    void leaveRequested();

private:
    // The service holds the call this screen shows (under either of its ids).
    bool holdsThisCall() const;
    QCoro::Task<> fetch();
    QCoro::Task<> endFlow();
    // The service ended the call this screen shows: a failure says why, then the screen goes.
    void leaveEnded();

    CallService &m_service;
    std::shared_ptr<CallRepository> m_repo;
    QString m_callId, m_groupName = QStringLiteral("Group Call"), m_groupAvatar, m_conversationId;
    QString m_knownId; // the id the service gave the call, once known
    bool m_isVideo = false;
    QList<GroupParticipant> m_participants;
    QTimer m_ticker, m_poll;
    qint64 m_startMs = 0;
    int m_nextSeq = 0, m_appliedSeq = 0;
    QPointF m_preview{16, 90};
    bool m_controlsShown = true;
    bool m_shown = true;
    bool m_ending = false;
};

} // namespace nolu
