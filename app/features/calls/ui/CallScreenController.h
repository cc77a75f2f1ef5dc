#pragma once

// What the one-to-one call screen shows of the call held by the call service
// and the state holder, and the screen's ways out. The screen leaves once:
// `leaveRequested` is emitted at most one time, whatever asked first (the end
// button, minimise, the state turning idle, the service's end
// callback, or an idle call found at open).

#include "features/calls/data/CallTypes.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace nolu {

class CallNotifier;
class CallService;

class CallScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString cardName READ cardName NOTIFY changed)
    Q_PROPERTY(QString cardInitialName READ cardInitialName NOTIFY changed)
    Q_PROPERTY(QString avatar READ avatar NOTIFY changed)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY changed)
    Q_PROPERTY(bool isSpeaker READ isSpeaker NOTIFY changed)
    Q_PROPERTY(bool isCamOn READ isCamOn NOTIFY changed)
    Q_PROPERTY(bool isScreenSharing READ isScreenSharing NOTIFY changed)
    Q_PROPERTY(QObject *localRenderer READ localRenderer CONSTANT)
    Q_PROPERTY(QObject *remoteRenderer READ remoteRenderer CONSTANT)
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY controlsShownChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY leaveRequested)
public:
    explicit CallScreenController(QObject *parent = nullptr);
    // Tests hand in their own holder and service.
    CallScreenController(CallNotifier &notifier, CallService &service, QObject *parent = nullptr);
    ~CallScreenController() override;

    static QString statusTextFor(CallState state, bool isCaller);
    // Ring i (1..4) at animation value v: its radius and its alpha (0..255).
    static double waveRadius(int ring, double value) { return 55.0 * ring + 30.0 * value; }
    static int waveAlpha(int ring, double value);

    // Installs the leave triggers; a call that is already idle leaves after the first frame.
    Q_INVOKABLE void start();
    Q_INVOKABLE void endCall();
    Q_INVOKABLE void minimize() { leave(); }
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void toggleSpeaker();
    Q_INVOKABLE void toggleScreenShare();
    Q_INVOKABLE void toggleControls();
    Q_INVOKABLE static int ringAlpha(int ring, double value) { return waveAlpha(ring, value); }
    Q_INVOKABLE static double ringRadius(int ring, double value) { return waveRadius(ring, value); }

    QString statusText() const;
    QString durationText() const;
    QString displayName() const;
    QString cardName() const;
    QString cardInitialName() const;
    QString avatar() const;
    bool isVideo() const;
    bool isConnected() const;
    bool isMuted() const;
    bool isSpeaker() const;
    bool isCamOn() const;
    bool isScreenSharing() const;
    QObject *localRenderer() const;
    QObject *remoteRenderer() const;
    bool controlsShown() const { return m_controlsShown; }
    bool shown() const { return m_shown; }

Q_SIGNALS:
    void changed();
    void controlsShownChanged();
    void leaveRequested();
    void failureShown(const QString &message);

private:
    void leave();
    void onStateChanged();
    // False while the lock hides the other side's chat.
    bool callerShown() const;

    CallNotifier &m_notifier;
    CallService &m_service;
    bool m_started = false;
    bool m_shown = true;
    bool m_controlsShown = true;
    CallState m_lastState = CallState::idle;
};

} // namespace nolu
