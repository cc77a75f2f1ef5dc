#pragma once

// The application's life-cycle states and one observer point for them. The
// process instance follows Qt's application state and the quit of the event
// loop; tests drive a FakeAppLifecycle instead.

#include <QObject>

namespace nolu {

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    enum class State {
        Resumed,  // in the foreground, taking input
        Inactive, // shown, but another window has the focus
        Hidden,   // no window is visible
        Paused,   // suspended by the system
        Detached, // the event loop is ending
    };
    Q_ENUM(State)

    using QObject::QObject;
    State state() const { return m_state; }

Q_SIGNALS:
    // Every report, also one that repeats the current state.
    void stateChanged(nolu::AppLifecycle::State state);

protected:
    void report(State state);

private:
    State m_state = State::Resumed;
};

using AppLifecycleState = AppLifecycle::State;

// Fed by QGuiApplication::applicationStateChanged and aboutToQuit (Detached).
// Without a QGuiApplication it stays Resumed and only reports the quit.
class QtAppLifecycle : public AppLifecycle {
    Q_OBJECT
public:
    explicit QtAppLifecycle(QObject *parent = nullptr);
    static AppLifecycleState fromQt(Qt::ApplicationState state);
    // The host runs its own message loop (no aboutToQuit): it says when the
    // engine goes. Reported once.
    void reportQuit();

private:
    bool m_quitReported = false;
};

// The process's life cycle (tests put a FakeAppLifecycle in the Container).
AppLifecycle &appLifecycleProvider();

} // namespace nolu
