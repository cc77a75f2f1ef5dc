#pragma once

// The chat clients' scripted run, driven by the view's frames: once the home
// screen shows it opens one chat (until the frame that shows its newest
// message), scrolls to the top of everything the chat holds and, where asked,
// closes it again (until the home screen's next frame). It keeps frames
// coming while it runs and tells its times when it ends.

#include "BenchClient.h"

namespace nolu::bench {

struct ChatRunTimes {
    double openMs = 0;
    double scrollMs = 0;
    double closeMs = 0;
    double totalMs = 0;
    int rows = 0; // what the chat held at its top
};

class ChatRun {
public:
    enum class Step {
        Home,
        Chat,
        Scroll,
        Close,
        Done
    };
    struct Hooks {
        // The frame that shows the newest message.
        std::function<void()> opened;
        // Each frame of the scroll, the first one's included; false ends the
        // run there (without a close), as if the top was reached.
        std::function<bool()> scrolled;
        // Once, at the end: after the close, or after the scroll where the
        // run does not close.
        std::function<void(const ChatRunTimes &)> done;
    };

    ChatRun(QCoreApplication &app, engine::ViewController &c, QString conv, QString newest, bool close, Hooks hooks)
        : m_c(c), m_conv(std::move(conv)), m_newest(std::move(newest)), m_close(close), m_hooks(std::move(hooks))
    {
        QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [this] { frame(); });
    }
    ChatRun(const ChatRun &) = delete;
    ChatRun &operator=(const ChatRun &) = delete;

    Step step() const { return m_step; }

private:
    void frame()
    {
        switch (m_step) {
        case Step::Home:
            if (eval(m_c, QStringLiteral("Router.location")).toString() == u"/home") {
                m_clock.start();
                openChat(m_c, m_conv);
                m_step = Step::Chat;
            }
            break;
        case Step::Chat:
            if (showsNewest(m_c, m_newest)) {
                m_times.openMs = m_clock.nsecsElapsed() / 1e6;
                m_step = Step::Scroll;
                if (m_hooks.opened)
                    m_hooks.opened();
            }
            break;
        case Step::Scroll: {
            const bool goOn = !m_hooks.scrolled || m_hooks.scrolled();
            if (m_scroll.step(m_c) || !goOn) {
                m_times.scrollMs = m_clock.nsecsElapsed() / 1e6 - m_times.openMs;
                m_times.rows = eval(m_c, kRows + QStringLiteral(".count")).toInt();
                if (m_close && goOn) {
                    eval(m_c, QStringLiteral("Router.popPage()"));
                    m_step = Step::Close;
                } else {
                    finish();
                }
            }
            break;
        }
        case Step::Close:
            if (eval(m_c, QStringLiteral("Router.location")).toString() == u"/home"
                && eval(m_c, kPage + QStringLiteral(".objectName")).toString() != u"ChatScreen") {
                m_times.closeMs = m_clock.nsecsElapsed() / 1e6 - m_times.openMs - m_times.scrollMs;
                finish();
            }
            break;
        case Step::Done:
            return;
        }
        m_c.view()->update(); // keep frames coming while scripted
    }

    void finish()
    {
        m_times.totalMs = m_clock.nsecsElapsed() / 1e6;
        m_step = Step::Done;
        if (m_hooks.done)
            m_hooks.done(m_times);
    }

    engine::ViewController &m_c;
    const QString m_conv;
    const QString m_newest;
    const bool m_close;
    const Hooks m_hooks;
    Step m_step = Step::Home;
    QElapsedTimer m_clock;
    ScriptedScroll m_scroll;
    ChatRunTimes m_times;
};

} // namespace nolu::bench
