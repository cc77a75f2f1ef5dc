#pragma once

// How an open chat comes back after a load that failed: it tries again by
// itself, first after kFirstPause, each pause twice the one before and never
// longer than kLongestPause, until a load lands (healed) or the chat is let go
// (stop). The chat's poll runs meanwhile too, so a service that answers again
// is seen within one poll period, however long the pause has grown.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace nolu {

class ChatHealer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFirstPause{3000};
    static constexpr std::chrono::milliseconds kLongestPause{60000};

    explicit ChatHealer(std::function<void()> retry, QObject *parent = nullptr);

    // A load failed: the next try is due after the current pause (one at a
    // time: a failure while one is due changes nothing), and the pause after
    // it is twice as long.
    void failed();
    // A load landed: no try is due, and the next failure starts from the first pause.
    void healed();
    // The chat was let go: no try is due until it fails again.
    void stop();

    bool isFailing() const { return m_failing; }
    bool isDue() const { return m_timer.isActive(); }
    std::chrono::milliseconds nextPause() const { return m_pause; }

    // Tests shorten the pauses.
    void setPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest);

private:
    std::function<void()> m_retry;
    QTimer m_timer;
    std::chrono::milliseconds m_first = kFirstPause;
    std::chrono::milliseconds m_longest = kLongestPause;
    std::chrono::milliseconds m_pause = kFirstPause;
    bool m_failing = false;
};

} // namespace nolu
