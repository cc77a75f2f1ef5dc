// The GUI thread's cost of one change of an open chat (an older page, one
// arrived message, a receipt for all of the user's messages, a reopen of the
// chat by a screen) with 10,000 messages held against 500, through the
// chat's holder, its screen session and the rows the view reads; and the
// memory an open chat grows by per arriving message (600 at 20 a second).
//
// Prints one line per figure, the ratios (target <= 1.5 but for the
// screen's reopen) and the growth per message (target < 10 KiB).

#include "chat_state/ChatTestEnv.h"

#include "features/chat/state/ChatProviderFamily.h"
#include "features/chat/state/ChatSession.h"
#include "features/chat/ui/MessageRowsModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>

using namespace nolu;
using namespace nolu::test;

namespace {
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

struct OpenChat {
    ChatEnv env;
    std::unique_ptr<ChatProviderFamily> family;
    std::unique_ptr<ChatSession> session;
    std::unique_ptr<MessageRowsModel> rows;
    int seq = 0;

    // `held` messages shown, `more` older ones still on the service.
    OpenChat(int held, int more)
    {
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-(held + more) - 60);
        for (int i = 0; i < held + more; ++i) {
            const QString id = env.seed(env.ben.id, QStringLiteral("message %1").arg(i));
            // Three to a second, as a busy chat has them.
            stored(env.fake, id)->createdAt =
                start.addSecs(i / 3).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        }
        family = std::make_unique<ChatProviderFamily>([this](const QString &) { return env.chat(); });
        session = std::make_unique<ChatSession>(*family);
        rows = std::make_unique<MessageRowsModel>();
        rows->setSourceModel(session->messages());
        session->setConversationId(env.chatId);
        ChatNotifier &chat = *session->notifier();
        async::waitFor(chat.loadMessages());
        while (chat.state().messages.size() < held && chat.state().hasMore)
            async::waitFor(chat.loadMore());
    }
    ChatNotifier &chat() { return *session->notifier(); }

    double olderPageMs()
    {
        const double before = threadCpuMs();
        async::waitFor(chat().loadMore());
        return threadCpuMs() - before;
    }

    void arrive()
    {
        const QString id = QStringLiteral("arrived-%1").arg(++seq);
        QJsonObject m = env.messageJson(id, env.ben.id, QStringLiteral("hello %1").arg(seq));
        m.insert(QStringLiteral("created_at"),
                 QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        chat().onEvent(env.event(QStringLiteral("new_message"), QJsonObject{{QStringLiteral("message"), m}}));
    }

    double arrivalMs()
    {
        const double before = threadCpuMs();
        arrive();
        QCoreApplication::processEvents(); // the cache writes it starts
        return threadCpuMs() - before;
    }

    // One of the user's messages is answered, then the other side reports
    // all of them delivered: the receipt's cost.
    double bulkReceiptMs()
    {
        const QString id = QStringLiteral("own-%1").arg(++seq);
        QJsonObject m = env.messageJson(id, env.asha.id, QStringLiteral("mine %1").arg(seq));
        m.insert(QStringLiteral("created_at"),
                 QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        chat().onEvent(env.event(QStringLiteral("new_message"), QJsonObject{{QStringLiteral("message"), m}}));
        QCoreApplication::processEvents();
        const QJsonObject receipt{{QStringLiteral("bulk"), true}};
        const double before = threadCpuMs();
        chat().onEvent(env.event(seq % 2 ? QStringLiteral("message_delivered") : QStringLiteral("message_read"), receipt));
        QCoreApplication::processEvents(); // the cache writes it starts
        return threadCpuMs() - before;
    }

    // The chat let go and held again, its screen's rows kept: the held
    // rows, the cached newest page, then the service's.
    double reopenMs()
    {
        const double before = threadCpuMs();
        chat().letGo();
        chat().holdOpen();
        async::waitFor(chat().loadMessages());
        return threadCpuMs() - before;
    }

    // The screen goes and a new one shows the chat again: the same, and a
    // new list of rows for the view.
    double screenReopenMs()
    {
        const double before = threadCpuMs();
        const QString id = env.chatId;
        session->setConversationId({});
        session->setConversationId(id);
        async::waitFor(chat().loadMessages());
        return threadCpuMs() - before;
    }
};

struct Figures {
    double olderPage = 0;
    double arrival = 0;
    double receipt = 0;
    double reopen = 0;
    double screenReopen = 0;
};

Figures measure(int held)
{
    OpenChat open(held, 400);
    Figures f;
    QList<double> pages, arrivals;
    for (int i = 0; i < 5; ++i)
        pages << open.olderPageMs();
    for (int i = 0; i < 60; ++i)
        arrivals << open.arrivalMs();
    QList<double> receipts, reopens, screenReopens;
    for (int i = 0; i < 40; ++i)
        receipts << open.bulkReceiptMs();
    for (int i = 0; i < 15; ++i)
        reopens << open.reopenMs();
    for (int i = 0; i < 15; ++i)
        screenReopens << open.screenReopenMs();
    f.olderPage = median(pages);
    f.arrival = median(arrivals);
    f.receipt = median(receipts);
    f.reopen = median(reopens);
    f.screenReopen = median(screenReopens);
    std::printf("held=%d shown=%lld older_page_ms=%.3f arrival_ms=%.3f bulk_receipt_ms=%.3f reopen_ms=%.3f "
                "screen_reopen_ms=%.3f\n",
                held, qlonglong(open.session->messages()->count()), f.olderPage, f.arrival, f.receipt, f.reopen,
                f.screenReopen);
    return f;
}

double growthPerMessageKib()
{
    OpenChat open(500, 0);
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    QEventLoop loop;
    QTimer tick;
    int left = 600;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        open.arrive();
        if (--left == 0)
            loop.quit();
    });
    tick.start(50);
    loop.exec();
    QTest::qWait(500); // the last cache writes
    malloc_trim(0);
    const size_t after = mallinfo2().uordblks;
    const double kib = (double(after) - double(before)) / 600.0 / 1024.0;
    std::printf("arrived=600 shown=%lld grown_kib_per_message=%.2f\n", qlonglong(open.session->messages()->count()),
                kib);
    return kib;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    qputenv("NOLU_QUIET_LOGS", "1");
    const Figures small = measure(500);
    const Figures large = measure(10000);
    const double growth = growthPerMessageKib();
    // The screen's reopen also copies every row into the new screen's list
    // (printed, no target).
    std::printf("older_page_ratio=%.3f arrival_ratio=%.3f bulk_receipt_ratio=%.3f reopen_ratio=%.3f "
                "screen_reopen_ratio=%.3f grown_kib_per_message=%.2f\n",
                large.olderPage / small.olderPage, large.arrival / small.arrival, large.receipt / small.receipt,
                large.reopen / small.reopen, large.screenReopen / small.screenReopen, growth);
    return 0;
}
