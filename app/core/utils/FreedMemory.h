#pragma once

// Gives back what a screen or message that went away left behind. The QML
// engine frees script values only when it collects, and it collects by its
// own allocations, not by what those values hold: a delegate's text of 10 MB
// is a small script value, so a closed chat or a deleted message kept its
// texts for as long as the app then stayed quiet. After such a moment one
// release runs: a collection of the engine, then the heap trimmed.

#include <QPointer>

class QJSEngine;

namespace nolu {

class FreedMemory {
public:
    // How long after an ask the release runs: past the closing screen's
    // transition and deletion, and once for a burst of asks.
    static constexpr int kDelayMs = 1500;

    // The engine that is collected (the shell's); none is fine too.
    void watch(QJSEngine *engine);
    // One release kDelayMs from the first ask that none is waiting for.
    void releaseSoon();
    bool pending() const { return m_pending; }
    // Runs the release now (and drops a waiting one).
    void release();
    // How many releases ran, for tests.
    int releases() const { return m_releases; }

private:
    QPointer<QJSEngine> m_engine;
    bool m_pending = false;
    int m_asked = 0; // names the waiting release, so one run early drops it
    int m_releases = 0;
};

// The process's one instance.
FreedMemory &freedMemory();

} // namespace nolu
