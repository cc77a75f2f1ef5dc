/*
 * Checks how method channels find each other: a call on one channel object is answered by a
 * handler set on another with the same name, and fails with an exception when there is none. A
 * small coroutine wrapper turns both results into a plain struct that the tests can compare.
 */
#include "engine/MethodChannel.h"

#include <QCoroTask>
#include <QTest>

using nolu::engine::MethodChannel;
using nolu::engine::MissingPluginException;

namespace {
struct Outcome {
    QVariant value;
    QString error;
};

// Starts the coroutine and returns the outcome without running an event loop, so the call has to
// finish without suspending. The method and arguments are copied into the coroutine, while the
// channel and outcome are only referenced.
Outcome call(MethodChannel &channel, const QString &method, const QVariant &args = {})
{
    Outcome outcome;
    [](MethodChannel &c, QString m, QVariant a, Outcome &out) -> QCoro::Task<void> {
        try {
            out.value = co_await c.invokeMethod(m, a);
        } catch (const MissingPluginException &e) {
            out.error = QString::fromStdString(e.what());
        }
    }(channel, method, args, outcome);
    return outcome;
}
} // namespace

class TestMethodChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unansweredCallFails()
    {
        MethodChannel channel(QStringLiteral("com.brisvane.messenger/share"));
        const auto outcome = call(channel, QStringLiteral("getInitialShare"));
        QCOMPARE(outcome.error,
                 QStringLiteral("No implementation found for method getInitialShare on channel "
                                "com.brisvane.messenger/share"));
        QVERIFY(!outcome.value.isValid());
    }

    void handlerAnswersChannelsOfTheSameName()
    {
        MethodChannel caller(QStringLiteral("nolu/test"));
        // Held by pointer so that the test can destroy this channel while the caller lives on.
        auto handler = std::make_unique<MethodChannel>(QStringLiteral("nolu/test"));
        handler->setMethodCallHandler([](QString method, QVariant args) -> QCoro::Task<QVariant> {
            co_return QVariant(method + QLatin1Char(':') + args.toString());
        });
        QCOMPARE(call(caller, QStringLiteral("echo"), QStringLiteral("x")).value.toString(), QStringLiteral("echo:x"));
        MethodChannel other(QStringLiteral("nolu/other"));
        QVERIFY(!call(other, QStringLiteral("echo")).error.isEmpty());

        // The handler goes with its channel.
        handler.reset();
        QVERIFY(call(caller, QStringLiteral("echo")).error.contains(QStringLiteral("nolu/test")));
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_methodchannel.moc"
