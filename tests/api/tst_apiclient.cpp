/*
 * Runs ApiClient and its helpers against local test servers and checks both ends: the bytes that
 * reached the server, and the envelope or exception that came back to the caller. A typical test
 * scripts a server, builds a client on its origin with optionsFor(), waits for the call and then
 * reads the recorded requests. Calls that should fail go through failureOf() when the ApiException
 * itself is examined. A fresh ApiTestEnv surrounds each test and data row, because the
 * configuration, container and token storage are shared by the whole process.
 */
#include "api/ApiTestEnv.h"
#include "api/LoopbackServer.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/ReadAside.h"
#include "core/async/Async.h"
#include "media/MediaTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace nolu;

using nolu::test::LoopbackServer;
using nolu::test::ScriptedReply;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {
// Starts the call, waits for it and hands back a copy of its ApiException, or nullopt if it
// succeeded, so callers must check has_value() first. Other exception types are not turned into a
// result here; tests that expect those use QVERIFY_THROWS_EXCEPTION.
template <typename F> std::optional<ApiException> failureOf(F &&call)
{
    try {
        nolu::async::waitFor(call());
    } catch (const ApiException &e) {
        return e;
    }
    return std::nullopt;
}

// Only the base address is set, so the other limits keep their defaults unless a test changes
// them. The prefix means that a call to "/x" reaches the server as "/api/v1/x".
ApiClientOptions optionsFor(const QString &origin)
{
    ApiClientOptions o;
    o.baseUrl = origin + QStringLiteral("/api/v1");
    return o;
}

struct Part {
    QByteArray headers;
    QByteArray body;
};
// Splits a recorded multipart body by its boundary so that headers and content can be compared
// byte for byte. The boundary is taken as everything after "boundary=" (9 characters), so it has
// to be unquoted and the last parameter of the content type.
QList<Part> multipartParts(const nolu::test::RecordedRequest &req)
{
    const QByteArray type = req.header("content-type");
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
    QList<Part> parts;
    const QList<QByteArray> chunks = req.body.split('\n'); // rebuilt below with exact separators
    Q_UNUSED(chunks);
    qsizetype pos = req.body.indexOf(boundary);
    // With the boundary "--B" and the body "--B\r\nH\r\n\r\nxy\r\n--B--", the part starts at 5 and
    // the next separator at 12. The chunk "H\r\n\r\nxy" splits at 1 into the header "H" and the
    // body "xy". The search resumes at 14, where the two dashes after the boundary end the loop.
    while (pos >= 0) {
        pos += boundary.size();
        if (req.body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        // The line break before a boundary belongs to the separator, not to the part, so it is
        // searched for together with it and stays out of the body.
        const qsizetype next = req.body.indexOf("\r\n" + boundary, pos);
        const QByteArray chunk = req.body.mid(pos, next - pos);
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        parts.append({chunk.left(split), chunk.mid(split + 4)});
        pos = next + 2;
        pos = req.body.indexOf(boundary, pos);
    }
    return parts;
}
} // namespace

class TestApiClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each data row as well as before each plain test, so a token saved
    // by one never reaches the next.
    void init() { m_env = std::make_unique<nolu::test::ApiTestEnv>(); }
    // The old environment has to be gone before init() builds another. Assigning over a live one
    // would construct the new one first, and then the old destructor would clear the container and
    // configuration that had just been set up.
    void cleanup() { m_env.reset(); }

    void errorAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorCode"); // "-" for none
        QTest::addColumn<QString>("userMessage");

        const QString none = QStringLiteral("-");
        // clang-format off: one case a line
        QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true"})") << "Unknown error" << none << "Unknown error";
        // Only the JSON boolean true counts as success, so the number 1 is a failure even under
        // status 200.
        QTest::newRow("success as 1") << 200 << QByteArray(R"({"success":1,"message":"nope"})") << "nope" << none << "nope";
        QTest::newRow("2xx failure with code") << 200 << QByteArray(R"({"success":false,"message":"m","error_code":"RATE_LIMIT_EXCEEDED"})") << "m"
                                               << "RATE_LIMIT_EXCEEDED"
                                               << "Too many attempts. Please wait a moment.";
        QTest::newRow("code wins over 409") << 409 << QByteArray(R"({"success":false,"message":"dup","error_code":"EMAIL_TAKEN"})") << "dup"
                                            << "EMAIL_TAKEN"
                                            << "An account with this email already exists.";
        // An empty message is still a message: it stays empty in the exception, and only the user
        // text falls back to one for the status.
        QTest::newRow("409 empty message") << 409 << QByteArray(R"({"success":false,"message":""})") << "" << none << "A conflict occurred.";
        QTest::newRow("409 message") << 409 << QByteArray(R"({"message":"Taken here"})") << "Taken here" << none << "Taken here";
        // An error status with a body that isn't JSON still gives an ApiException, with a message
        // made from the status. Under a 2xx status such a body is a FormatError instead, as
        // malformedAnswersAreFormatErrors() checks.
        QTest::newRow("502 html") << 502 << QByteArray("<html><body>Bad gateway</body></html>") << "Server error (502)" << none << "Server error. Please try again shortly.";
        // For server errors the user text is fixed: "boom" stays in the message for logs and
        // comparisons but is not shown.
        QTest::newRow("500 json") << 500 << QByteArray(R"({"message":"boom"})") << "boom" << none << "Server error. Please try again shortly.";
        QTest::newRow("503 empty body") << 503 << QByteArray() << "Server error (503)" << none << "Server error. Please try again shortly.";
        // "zeta" has to come before "alpha", as sent; QJsonObject sorts its keys, so reading the
        // errors from one would give "B\nA". A list and a plain string are both taken, while the
        // empty text and the number 5 are dropped.
        QTest::newRow("field errors in server order") << 422 << QByteArray(R"({"success":false,"message":"bad","errors":{"zeta":["A",""],"alpha":"B","mid":5}})") << "bad" << none << "A\nB";
        // Field errors that hold no text count as none, and with the message empty too, the fixed
        // text for 422 is left.
        QTest::newRow("empty field errors fall through") << 422 << QByteArray(R"({"message":"","errors":{"a":[""]}})") << "" << none << "Please check your input.";
        QTest::newRow("422 message") << 422 << QByteArray(R"({"message":"Check the name"})") << "Check the name" << none << "Check the name";
        // A missing message becomes "Request failed", which then also serves as the user text. The
        // next row differs only in sending an empty message, and gets the fixed text for 400.
        QTest::newRow("400 no message") << 400 << QByteArray(R"({})") << "Request failed" << none << "Request failed";
        QTest::newRow("400 empty message") << 400 << QByteArray(R"({"message":""})") << "" << none << "Invalid request.";
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"Unauthenticated"})") << "Unauthenticated" << none << "Your session has expired. Please log in again.";
        QTest::newRow("403") << 403 << QByteArray(R"({"message":"x"})") << "x" << none << "You don't have permission to do this.";
        // A code without a text of its own is kept in the exception, but the user text then comes
        // from the status.
        QTest::newRow("404 unknown code") << 404 << QByteArray(R"({"message":"x","error_code":"WHATEVER"})") << "x"
                                          << "WHATEVER"
                                          << "Not found.";
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"x"})") << "x" << none << "Too many requests. Please wait a moment.";
        // A status without a rule of its own shows the server's message if there is one, and a
        // general text if it is empty.
        QTest::newRow("418 message") << 418 << QByteArray(R"({"message":"teapot"})") << "teapot" << none << "teapot";
        QTest::newRow("418 empty") << 418 << QByteArray(R"({"message":""})") << "" << none << "Something went wrong. Please try again.";
        // Without the code, a 401 would tell the user that the session has expired, which is wrong
        // for a failed login.
        QTest::newRow("INVALID_CREDENTIALS") << 401 << QByteArray(R"({"error_code":"INVALID_CREDENTIALS"})") << "Request failed"
                                             << "INVALID_CREDENTIALS"
                                             << "Incorrect username or password.";
        QTest::newRow("USERNAME_TAKEN") << 409 << QByteArray(R"({"error_code":"USERNAME_TAKEN"})") << "Request failed"
                                        << "USERNAME_TAKEN"
                                        << "That username is already taken.";
        QTest::newRow("PHONE_TAKEN") << 409 << QByteArray(R"({"error_code":"PHONE_TAKEN"})") << "Request failed"
                                     << "PHONE_TAKEN"
                                     << "An account with this phone number already exists.";
        QTest::newRow("USER_NOT_FOUND") << 404 << QByteArray(R"({"error_code":"USER_NOT_FOUND"})") << "Request failed"
                                        << "USER_NOT_FOUND"
                                        << "No account found with those details.";
        QTest::newRow("ACCOUNT_SUSPENDED") << 403 << QByteArray(R"({"error_code":"ACCOUNT_SUSPENDED"})") << "Request failed"
                                           << "ACCOUNT_SUSPENDED"
                                           << "Your account has been suspended. Contact support.";
        // The client also raises this code itself when a limit runs out. Sent by a server it gets
        // the same user text, but the status is kept and the message is the one for an answer
        // without a message.
        QTest::newRow("server sends TIMEOUT code") << 400 << QByteArray(R"({"error_code":"TIMEOUT"})") << "Request failed"
                                                   << "TIMEOUT"
                                                   << "Request timed out. Please try again.";
        QTest::newRow("server sends NO_INTERNET code") << 400 << QByteArray(R"({"error_code":"NO_INTERNET"})") << "Request failed"
                                                       << "NO_INTERNET"
                                                       << "No internet connection.";
        // clang-format on
    }
    void errorAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, errorCode);
        QFETCH(QString, userMessage);

        LoopbackServer server;
        // The content type follows the body, so the HTML row looks like an error page from a proxy
        // and not like broken JSON.
        server.reply({status, body, body.startsWith('<') ? "text/html" : "application/json"});
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        const auto e = failureOf([&] { return client.get(QStringLiteral("/x")); });
        QVERIFY(e.has_value());
        QCOMPARE(e->message(), message);
        // An absent code is mapped to the same "-" that the table uses, so one comparison covers
        // both cases.
        QCOMPARE(e->errorCode().value_or(QStringLiteral("-")), errorCode);
        QCOMPARE(e->statusCode(), std::optional<int>(status));
        QCOMPARE(e->userMessage(), userMessage);
        // The text form carries the raw message, not the user text: the 409 row with a known code
        // gives "ApiException(409): dup".
        QCOMPARE(e->toString(), QStringLiteral("ApiException(%1): %2").arg(status).arg(message));
    }

    void successYieldsWholeEnvelope()
    {
        LoopbackServer server;
        server.reply({200, R"({"success":true,"message":"ok","data":{"id":"u1"}})"});
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        // The caller gets the outer object with "success", "message" and "data", not just the
        // content of "data", so it can still read the message of a successful answer.
        const QJsonObject envelope = nolu::async::waitFor(client.get(QStringLiteral("/users/me")));
        QCOMPARE(envelope.value("data").toObject().value("id").toString(), QStringLiteral("u1"));
        QCOMPARE(envelope.value("message").toString(), QStringLiteral("ok"));
        QCOMPARE(server.requests().at(0).target, QByteArray("/api/v1/users/me"));
    }

    // Two kinds of row: bodies that are not a JSON object at all, and objects whose "message" or
    // "errors" has the wrong type. The list row does contain a success flag, but not at the top
    // level.
    void malformedAnswersAreFormatErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("hello");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("list") << QByteArray(R"([{"success":true}])");
        QTest::newRow("message not text") << QByteArray(R"({"success":false,"message":5})");
        QTest::newRow("errors not object") << QByteArray(R"({"success":false,"errors":["a"]})");
    }
    void malformedAnswersAreFormatErrors()
    {
        QFETCH(QByteArray, body);
        LoopbackServer server;
        // Status 200 matters: under an error status, a body that can't be read is reported as an
        // ApiException.
        server.reply({200, body});
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        QVERIFY_THROWS_EXCEPTION(FormatError, nolu::async::waitFor(client.get(QStringLiteral("/x"))));
    }

    // An answer of a megabyte or more is parsed on another thread: it gives
    // the same envelope, and its failures arrive as the same exceptions.
    void largeAnswersReadAsSmallOnes_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "ok", "api" or "format"
        // Each repeat is 6 bytes on the wire, because the backslash and the n are two characters
        // there. That makes 1,228,800 bytes, enough to pass a megabyte (1,048,576).
        const QByteArray text = QByteArray("line\\n").repeated(200 * 1024);
        // The two closing braces end "data" and the envelope, which the prefixes below open.
        const QByteArray data = "\"data\":{\"text\":\"" + text + "\"}}";
        const QByteArray ok = "{\"success\":true," + data;
        const QByteArray failed = "{\"success\":false,\"message\":\"nope\"," + data;
        const QByteArray garbage = "<html>" + text + "</html>";
        for (const QByteArray &verb : {QByteArray("GET"), QByteArray("POST")}) {
            QTest::newRow(verb + " success") << verb << ok << "ok";
            QTest::newRow(verb + " failure") << verb << failed << "api";
            QTest::newRow(verb + " not json") << verb << garbage << "format";
        }
    }
    void largeAnswersReadAsSmallOnes()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        LoopbackServer server;
        server.reply({200, body});
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        const auto call = [&] {
            return verb == "GET" ? client.get(QStringLiteral("/x")) : client.post(QStringLiteral("/x"));
        };
        if (outcome == u"ok") {
            const QJsonObject envelope = nolu::async::waitFor(call());
            // Parsing turns each escaped line feed into one character, so 6 bytes become 5 and the
            // text has 1,024,000 characters.
            QCOMPARE(envelope.value("data").toObject().value("text").toString().size(), 200 * 1024 * 5);
        } else if (outcome == u"api") {
            const auto e = failureOf(call);
            QVERIFY(e.has_value());
            QCOMPARE(e->message(), QStringLiteral("nope"));
            QCOMPARE(e->statusCode(), std::optional<int>(200));
        } else {
            QVERIFY_THROWS_EXCEPTION(FormatError, nolu::async::waitFor(call()));
        }
    }

    // An answer past its cap fails as its bytes arrive, whether it never
    // ends or announces a length past the cap; a call that asks for more
    // takes a larger answer.
    void answersPastTheCapFail_data()
    {
        // A maxBytes of 0 leaves the client's own cap in force; a larger value raises it for this
        // one call.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("endless") << QStringLiteral("endless") << qint64(0) << true;
        QTest::newRow("announced past the cap") << QStringLiteral("sized") << qint64(0) << true;
        QTest::newRow("asked more") << QStringLiteral("sized") << qint64(4 * 1024 * 1024) << false;
        QTest::newRow("endless, asked more") << QStringLiteral("endless") << qint64(4 * 1024 * 1024) << true;
    }
    void answersPastTheCapFail()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, tooLarge);
        nolu::test::MediaTestServer server;
        // The body is slightly over 2 MiB, so it is past the client's cap of 1 MiB but fits into
        // the 4 MiB that some rows ask for.
        nolu::test::MediaRoute route{200, "{\"success\":true,\"data\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}"};
        // At 8 GiB the stream is past both caps, so a client that waited for the end before
        // checking would not get there in reasonable time.
        if (kind == u"endless")
            route.streamBytes = 8LL * 1024 * 1024 * 1024;
        server.route("/api/v1/conversations", route);
        ApiClientOptions options = optionsFor(server.origin());
        options.answerCap = 1024 * 1024;
        ApiClient client(TokenStorage(), options);
        // Both outcomes are handled here because a row may succeed: the flag is checked on each
        // path, so a row that takes the wrong one fails.
        try {
            const ApiAnswer answer = nolu::async::waitFor(client.getAnswer(QStringLiteral("/conversations"), {}, maxBytes));
            QVERIFY(!tooLarge);
            QCOMPARE(ApiClient::envelope(answer).value("data").toString().size(), 2 * 1024 * 1024);
        } catch (const ApiException &e) {
            QVERIFY2(tooLarge, qPrintable(e.toString()));
            QCOMPARE(e.errorCode(), std::optional<QString>(QStringLiteral("TOO_LARGE")));
            QVERIFY(!e.userMessage().isEmpty());
        }
        // An answer that is too large is not asked for again.
        QCOMPARE(server.requests.size(), 1);
    }

    // The read stops where the bytes pass the cap: no more than the cap and
    // the read-ahead is taken from the network.
    void cappedBodyStopsTheRead()
    {
        nolu::test::MediaTestServer server;
        nolu::test::MediaRoute endless{200};
        endless.streamBytes = 8LL * 1024 * 1024 * 1024;
        server.route("/endless", endless);
        constexpr qint64 cap = 4 * 1024 * 1024;
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/endless")))));
        auto *body = new api::CappedBody(reply, cap);
        // The stream is far too long to end by itself within the limit, so a finished reply means
        // that the reader stopped it.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        QVERIFY(body->exceeded());
        // Once the cap is passed nothing is handed out, so a caller can't mistake the beginning of
        // a body for the whole.
        QVERIFY(body->take().isEmpty());
        // The count has to lie above 4,194,304 and at or below 5,242,880 bytes: the cap itself
        // plus at most 1 MiB that was already on its way.
        QVERIFY2(body->received() > cap && body->received() <= cap + 1024 * 1024, QByteArray::number(body->received()));
        reply->deleteLater();
    }

    // A body within the cap comes whole and byte for byte, however its
    // pieces arrive; an announced length past the cap stops it at once.
    void cappedBodyReadsWhatFits_data()
    {
        // A streamBytes of 0 selects a fixed body with an announced length; a positive value
        // selects a stream of that many bytes. The last row uses the same fixed body with a cap
        // below its size.
        QTest::addColumn<int>("paceMs");
        QTest::addColumn<qint64>("streamBytes");
        QTest::addColumn<qint64>("cap");
        QTest::newRow("announced, in eight parts") << 40 << qint64(0) << qint64(4 * 1024 * 1024);
        QTest::newRow("announced, at once") << 0 << qint64(0) << qint64(4 * 1024 * 1024);
        QTest::newRow("not announced") << 0 << qint64(3 * 1024 * 1024 + 7) << qint64(4 * 1024 * 1024);
        QTest::newRow("announced past the cap") << 0 << qint64(0) << qint64(1024 * 1024);
    }
    void cappedBodyReadsWhatFits()
    {
        QFETCH(int, paceMs);
        QFETCH(qint64, streamBytes);
        QFETCH(qint64, cap);
        QByteArray expected;
        nolu::test::MediaRoute route{200};
        if (streamBytes > 0) {
            route.streamBytes = streamBytes;
            expected = QByteArray(streamBytes, 's');
        } else {
            // Counting upwards makes the content differ from place to place, so a lost, doubled or
            // swapped piece shows. The loop ends just past 3 MiB, which is below the 4 MiB cap and
            // above the 1 MiB one.
            for (int i = 0; expected.size() < 3 * 1024 * 1024 + 5; ++i)
                expected += QByteArray::number(i) + ',';
            route.body = expected;
            route.paceMs = paceMs;
        }
        nolu::test::MediaTestServer server;
        server.route("/answer", route);
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(server.url(QStringLiteral("/answer")))));
        auto *body = new api::CappedBody(reply, cap);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        if (expected.size() > cap) {
            QVERIFY(body->exceeded());
            QVERIFY(body->take().isEmpty());
            // The announced length alone decides, so at most one read buffer has come in by then,
            // well before the body could have passed the cap by being counted.
            QVERIFY2(body->received() <= api::kAnswerReadBuffer, QByteArray::number(body->received()));
        } else {
            QVERIFY(!body->exceeded());
            const QByteArray got = body->take();
            QCOMPARE(got.size(), expected.size());
            QVERIFY(got == expected);
        }
        reply->deleteLater();
    }

    // What a caller reads of a large answer is read with the parse, on
    // another thread; of a small one on the caller's. What the reader
    // throws comes back as itself.
    void readAsideRunsWhereTheSizeSays_data()
    {
        // Both sizes run with a reader that returns and one that throws, since a result and an
        // exception each have to find their way back from the other thread.
        QTest::addColumn<int>("textBytes");
        QTest::addColumn<bool>("aside");
        QTest::addColumn<bool>("readerThrows");
        for (const bool throws : {false, true}) {
            const QByteArray tail = throws ? " reader throws" : "";
            QTest::newRow("small" + tail) << 1000 << false << throws;
            // This text has 614,400 characters and must be read on another thread, while the 1,000
            // of the small row must not; the switch lies somewhere between them.
            QTest::newRow("large" + tail) << 600 * 1024 << true << throws;
        }
    }
    void readAsideRunsWhereTheSizeSays()
    {
        QFETCH(int, textBytes);
        QFETCH(bool, aside);
        QFETCH(bool, readerThrows);
        // A type known only to this function: if the helper wrapped or replaced the exception, the
        // check for it below would fail.
        struct ReaderFailed : std::runtime_error {
            ReaderFailed() : std::runtime_error("reader") {}
        };
        // The answer is built by hand, so no server or client takes part and only the helper is
        // tested.
        ApiAnswer answer{200, "{\"success\":true,\"data\":{\"text\":\"" + QByteArray(textBytes, 'x') + "\"}}"};
        QThread *readOn = nullptr;
        const auto read = [&readOn, readerThrows](const QJsonObject &envelope) {
            // Noted before the throw, so the thread can be checked in the throwing rows too. The
            // pointer is only compared and never followed, so it doesn't matter if that thread has
            // ended since.
            readOn = QThread::currentThread();
            if (readerThrows)
                throw ReaderFailed();
            return envelope.value("data").toObject().value("text").toString().size();
        };
        if (readerThrows) {
            QVERIFY_THROWS_EXCEPTION(ReaderFailed, nolu::async::waitFor(api::readAside(answer, read)));
        } else {
            QCOMPARE(nolu::async::waitFor(api::readAside(answer, read)), qsizetype(textBytes));
        }
        QVERIFY(readOn);
        QCOMPARE(readOn != QThread::currentThread(), aside);
    }

    void transportFailures()
    {
        // A silent server: short injected limits give TIMEOUT, with its two texts.
        LoopbackServer silent;
        ScriptedReply quiet;
        quiet.silent = true;
        silent.reply(quiet);
        auto options = optionsFor(silent.origin());
        // Only the wait for the answer is shortened. The connection itself succeeds, which
        // separates this case from connectTimeout().
        options.receiveTimeout = 200ms;
        ApiClient slowClient(TokenStorage(), options);
        QElapsedTimer clock;
        clock.start();
        auto e = failureOf([&] { return slowClient.post(QStringLiteral("/x"), QJsonObject{{"a", 1}}); });
        QVERIFY(e.has_value());
        QVERIFY2(clock.elapsed() < 5000, "the injected limit applies");
        QCOMPARE(e->errorCode(), std::optional<QString>(QStringLiteral("TIMEOUT")));
        QCOMPARE(e->message(), QStringLiteral("Request timed out. Check your internet connection."));
        QCOMPARE(e->userMessage(), QStringLiteral("Request timed out. Please try again."));
        // No answer means no status, so the text form below prints "null" in its place.
        QCOMPARE(e->statusCode(), std::nullopt);
        QCOMPARE(e->toString(), QStringLiteral("ApiException(null): Request timed out. Check your internet connection."));
        // A caller can use this to tell whether repeating the request might do the same thing
        // twice; here the POST reached the server.
        QVERIFY2(e->wentOutUnanswered(), "the server may have acted on it");

        // A slow answer inside the limit is no time-out.
        ScriptedReply late;
        // A delay of 100 ms against a limit of 1000 ms leaves room for a slow machine.
        late.delayMs = 100;
        silent.reply(late);
        options.receiveTimeout = 1000ms;
        ApiClient patientClient(TokenStorage(), options);
        QVERIFY(nolu::async::waitFor(patientClient.get(QStringLiteral("/x"))).value("success").toBool());

        // A refused port is no time-out.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // The port has to be read while the probe still listens, since a closed server reports 0.
        // After the close nobody answers there, so connecting is refused at once.
        const quint16 closedPort = probe.serverPort();
        probe.close();
        ApiClient refused(TokenStorage(), optionsFor(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
        e = failureOf([&] { return refused.get(QStringLiteral("/x")); });
        QVERIFY(e.has_value());
        QCOMPARE(e->errorCode(), std::optional<QString>(QStringLiteral("NO_INTERNET")));
        QCOMPARE(e->message(), QStringLiteral("No internet connection."));
        QCOMPARE(e->userMessage(), QStringLiteral("No internet connection."));
        QCOMPARE(e->statusCode(), std::nullopt);
        QVERIFY2(!e->wentOutUnanswered(), "nothing reached a server");
    }

    void connectTimeout()
    {
        // A listener that never accepts, its queue filled: new connections hang unanswered.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the structure leaves the port at 0, so the system picks one at bind(), and
        // getsockname() reads it back in network byte order.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0 && ::listen(fd, 0) == 0);
        QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0);
        const quint16 port = ntohs(addr.sin_port);
        // Holds the sockets until the test ends; if they were closed, room in the queue could open
        // up and the client's connection would go through.
        QList<std::shared_ptr<QTcpSocket>> fillers;
        for (int i = 0; i < 4; ++i) {
            auto s = std::make_shared<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, port);
            // The result is not checked: the first ones may connect and later ones run out their
            // 100 ms, and both are fine as long as the queue ends up full.
            s->waitForConnected(100);
            fillers << s;
        }
        auto options = optionsFor(QStringLiteral("http://127.0.0.1:%1").arg(port));
        options.connectTimeout = 300ms;
        ApiClient client(TokenStorage(), options);
        QElapsedTimer clock;
        clock.start();
        const auto e = failureOf([&] { return client.get(QStringLiteral("/x")); });
        ::close(fd);
        QVERIFY(e.has_value());
        QCOMPARE(e->errorCode(), std::optional<QString>(QStringLiteral("TIMEOUT")));
        QVERIFY(clock.elapsed() < 5000);
        // The code is the same TIMEOUT as for a silent server, so this flag is what tells a caller
        // that the request was not sent.
        QVERIFY2(!e->wentOutUnanswered(), "never connected");
    }

    void headersAndToken()
    {
        LoopbackServer server;
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        // A second storage object beside the one given to the client: what is saved or cleared
        // through this one has to be seen by the other.
        TokenStorage storage;

        // A stored empty token is no token.
        nolu::async::waitFor(storage.saveToken(QString()));
        nolu::async::waitFor(client.get(QStringLiteral("/a")));
        nolu::async::waitFor(storage.saveToken(QStringLiteral("tok-1")));
        nolu::async::waitFor(client.post(QStringLiteral("/auth/login"), QJsonObject{{"identifier", "x"}}));
        // The token is read per request: a sign-out takes effect at once.
        nolu::async::waitFor(storage.clearAll());
        nolu::async::waitFor(client.get(QStringLiteral("/b")));

        const auto &r = server.requests();
        QCOMPARE(r.size(), 3);
        // The three requests follow the stored token: empty, "tok-1", cleared. The same client
        // object sends them all, so a token remembered from the second call would show up in the
        // third.
        QVERIFY(!r[0].hasHeader("authorization"));
        QCOMPARE(r[1].header("authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(!r[2].hasHeader("authorization"));
        for (const auto &req : r) {
            // Holds for the two GET requests as well, although they carry no body.
            QCOMPARE(req.header("content-type"), QByteArray("application/json"));
            QCOMPARE(req.header("accept"), QByteArray("application/json"));
        }
    }

    void tokenStaysOnTheApiOrigin()
    {
        LoopbackServer other;
        LoopbackServer api;
        api.reply({302, "", "text/plain", {{"Location", (other.origin() + "/steal").toUtf8()}}});
        nolu::async::waitFor(TokenStorage().saveToken(QStringLiteral("secret-token")));
        ApiClient client(TokenStorage(), optionsFor(api.origin()));

        // A path has to start with exactly one slash. These would otherwise name another host or
        // run into the base address: a full URL, one without a scheme, a relative path, and a
        // backslash that some URL parsers read as a slash.
        for (const QString &path : {QStringLiteral("https://evil.example/x"), QStringLiteral("//evil.example/x"),
                                    QStringLiteral("x"), QStringLiteral("/\\evil.example")})
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, nolu::async::waitFor(client.get(path)));
        // The refusals come before any network traffic, so the token was not sent anywhere.
        QVERIFY(api.requests().isEmpty());

        // A redirect to another origin is not followed.
        const auto e = failureOf([&] { return client.get(QStringLiteral("/r")); });
        QVERIFY(e.has_value());
        // The redirect is reported as a failure after a single request, and the client doesn't try
        // again.
        QCOMPARE(api.requests().size(), 1);
        // A followed redirect could arrive a little later, so the event loop runs for a moment
        // before its absence is checked.
        QTest::qWait(50);
        QVERIFY(other.requests().isEmpty());
    }

    void idsAndQueriesAreEncoded()
    {
        // Letters, digits, hyphens and underscores pass through unchanged, so ordinary ids stay
        // readable in the path.
        QCOMPARE(ApiEndpoints::userById(QStringLiteral("3f2a9c1e-77b0-4c1d-9e1a-0b5f7e2d4c11")),
                 QStringLiteral("/users/3f2a9c1e-77b0-4c1d-9e1a-0b5f7e2d4c11"));
        QCOMPARE(ApiEndpoints::groupKick(QStringLiteral("g1"), QStringLiteral("u_2")), QStringLiteral("/groups/g1/members/u_2"));
        QCOMPARE(ApiEndpoints::callIce(QStringLiteral("c9")), QStringLiteral("/calls/c9/ice"));

        LoopbackServer server;
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        // The id holds slashes, a question mark and a hash. Unencoded, it would climb out of
        // "/users" and end up at the logout address with a query.
        nolu::async::waitFor(client.get(ApiEndpoints::userById(QStringLiteral("x/../../auth/logout?y=1#z"))));
        // A dot segment cannot be sent as one segment: refused before anything goes out.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, nolu::async::waitFor(client.del(ApiEndpoints::messageDelete(QStringLiteral("..")))));
        nolu::async::waitFor(client.get(QStringLiteral("/search"), {{"q", "a+b &c=d"}, {"page", 2}, {"all", true}}));
        const auto &r = server.requests();
        // The dots stay as they are, but with each slash sent as %2F the whole id is still one
        // path segment.
        QCOMPARE(r[0].target, QByteArray("/api/v1/users/x%2F..%2F..%2Fauth%2Flogout%3Fy%3D1%23z"));
        // Three calls were made and two arrived, which shows that the refused delete sent nothing.
        QCOMPARE(r.size(), 2);
        // The keys come out in alphabetical order, not in the order given. The plus is sent as
        // %2B, because a bare one is often read as a space in a query, and the space itself as
        // %20.
        QCOMPARE(r[1].target, QByteArray("/api/v1/search?all=true&page=2&q=a%2Bb%20%26c%3Dd"));
    }

    void verbsAndBodies()
    {
        LoopbackServer server;
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        // A null has to reach the server as a null: leaving the key out would mean "unchanged" and
        // not "clear this field" in a partial update.
        nolu::async::waitFor(client.patch(QStringLiteral("/users/me"), QJsonObject{{"about", QJsonValue::Null}}));
        nolu::async::waitFor(client.del(QStringLiteral("/groups/g/members"), QJsonObject{{"ids", QJsonArray{"a"}}}));
        nolu::async::waitFor(client.del(QStringLiteral("/messages/m")));
        nolu::async::waitFor(client.post(QStringLiteral("/auth/logout")));
        const auto &r = server.requests();
        QCOMPARE(r[0].method, QByteArray("PATCH"));
        // Compared as parsed objects, so spacing in the sent JSON doesn't matter.
        QCOMPARE(QJsonDocument::fromJson(r[0].body).object(), (QJsonObject{{"about", QJsonValue::Null}}));
        QCOMPARE(r[1].method, QByteArray("DELETE"));
        QCOMPARE(QJsonDocument::fromJson(r[1].body).object(), (QJsonObject{{"ids", QJsonArray{"a"}}}));
        QCOMPARE(r[2].method, QByteArray("DELETE"));
        // Without a body argument nothing is sent, not even an empty object.
        QVERIFY(r[2].body.isEmpty());
        QCOMPARE(r[3].method, QByteArray("POST"));
        QVERIFY(r[3].body.isEmpty());
    }

    void uploadPlans_data()
    {
        // A plan is worked out from the path text alone, so these files need not exist. Both kinds
        // of slash separate folders on each platform, and the extension is matched without regard
        // to case while the file name keeps its own.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mediaType"); // "-" for none
        QTest::addColumn<QString>("mime");      // "-" for none
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("contentType");
        const QString none = QStringLiteral("-");
        // clang-format off: one case a line
        QTest::newRow("windows path, upper-case extension") << "C:\\Users\\a\\Pictures\\Photo.JPG" << none << none << "Photo.JPG"
                                                            << "image"
                                                            << "image/jpeg";
        // The extension names no media kind, so the caller's choice stands. The content type is
        // still found from the extension, so the two may disagree.
        QTest::newRow("caller kind for unknown extension") << "/tmp/notes.txt"
                                                           << "audio" << none << "notes.txt"
                                                           << "audio"
                                                           << "text/plain";
        // A known media extension overrules the caller: "mp4" makes it a video even though
        // "document" was asked for.
        QTest::newRow("extension wins over caller kind") << "/tmp/clip.mp4"
                                                         << "document" << none << "clip.mp4"
                                                         << "video"
                                                         << "video/mp4";
        QTest::newRow("no extension") << "/tmp/README" << none << none << "README"
                                      << "document"
                                      << "application/octet-stream";
        QTest::newRow("unknown extension") << "/tmp/a.zzqx" << none << none << "a.zzqx"
                                           << "document"
                                           << "application/octet-stream";
        // The given type replaces only the content type; the kind still comes from the extension.
        QTest::newRow("mime override") << "/tmp/voice.m4a" << none << "audio/aac"
                                       << "voice.m4a"
                                       << "audio"
                                       << "audio/aac";
        QTest::newRow("mixed separators") << "C:/x\\y/Song.Mp3" << none << none << "Song.Mp3"
                                          << "audio"
                                          << "audio/mpeg";
        // clang-format on
    }
    void uploadPlans()
    {
        QFETCH(QString, path);
        QFETCH(QString, mediaType);
        QFETCH(QString, mime);
        QFETCH(QString, fileName);
        QFETCH(QString, kind);
        QFETCH(QString, contentType);
        auto opt = [](const QString &s) { return s == QLatin1String("-") ? std::nullopt : std::optional<QString>(s); };
        const UploadPlan plan = ApiClient::planFileUpload(path, opt(mediaType), opt(mime));
        QCOMPARE(plan.fileName, fileName);
        QCOMPARE(plan.kind, kind);
        QCOMPARE(plan.contentType, contentType);
    }

    void bytesUploadPlans()
    {
        auto plan = ApiClient::planBytesUpload(QStringLiteral("avatar.jpg"));
        QCOMPARE(plan.contentType, QStringLiteral("image/jpeg"));
        QCOMPARE(plan.kind, QStringLiteral("image"));
        // Without an extension there is nothing to go by, so the general binary type and the
        // "document" kind are used.
        plan = ApiClient::planBytesUpload(QStringLiteral("avatar"));
        QCOMPARE(plan.contentType, QStringLiteral("application/octet-stream"));
        QCOMPARE(plan.kind, QStringLiteral("document"));
        plan = ApiClient::planBytesUpload(QStringLiteral("scan.PDF"));
        QCOMPARE(plan.contentType, QStringLiteral("image/pdf"));
        QCOMPARE(plan.kind, QStringLiteral("document"));
        QVERIFY_THROWS_EXCEPTION(FormatError, ApiClient::planFileUpload(QStringLiteral("a.png"), std::nullopt, QStringLiteral("not a type")));
        // A line break in the type would start a new header line in the part, so the value is
        // refused while planning, before anything is sent.
        QVERIFY_THROWS_EXCEPTION(FormatError, ApiClient::planFileUpload(QStringLiteral("a.png"), std::nullopt, QStringLiteral("image/png\r\nX-Evil: 1")));
    }

    void fileUploadOnTheWire()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Clip.MP4"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray content(300 * 1024, 'v');
        f.write(content);
        f.close();

        LoopbackServer server;
        server.reply({200, R"({"success":true,"data":{"id":"m1"}})"});
        nolu::async::waitFor(TokenStorage().saveToken(QStringLiteral("tok")));
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        QList<QPair<qint64, qint64>> progress;
        // The caller asks for "document", but the extension is a known video one, so the second
        // part below has to say "video".
        const auto envelope = nolu::async::waitFor(client.uploadFile(QStringLiteral("/media/upload"), path, QStringLiteral("file"),
                                                                     QStringLiteral("document"), std::nullopt,
                                                                     [&](qint64 s, qint64 t) { progress.append({s, t}); }));
        QCOMPARE(envelope.value("data").toObject().value("id").toString(), QStringLiteral("m1"));

        const auto &req = server.requests().at(0);
        QCOMPARE(req.method, QByteArray("POST"));
        QVERIFY(req.header("content-type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(req.header("authorization"), QByteArray("Bearer tok"));
        const auto parts = multipartParts(req);
        // The file comes first and its kind second, as a plain form field named "type".
        QCOMPARE(parts.size(), 2);
        QVERIFY(parts[0].headers.contains("Content-Disposition: form-data; name=\"file\"; filename=\"Clip.MP4\""));
        QVERIFY(parts[0].headers.contains("Content-Type: video/mp4"));
        QCOMPARE(parts[0].body, content);
        QVERIFY(parts[1].headers.contains("name=\"type\""));
        QCOMPARE(parts[1].body, QByteArray("video"));

        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first, progress.last().second);
        // The total counts the whole multipart body, with boundaries and part headers, so it is at
        // least the 307,200 bytes of the file.
        QVERIFY(progress.last().second >= content.size());
    }

    void bytesUploadOnTheWire()
    {
        LoopbackServer server;
        ApiClient client(TokenStorage(), optionsFor(server.origin()));
        // The name tries to close the quoted value and start a header of its own. Its ending is
        // still read as an extension, which gives the image type below.
        nolu::async::waitFor(client.uploadBytes(QByteArray("\x89PNG"), QStringLiteral("me\"\r\nX-Injected: 1.png")));
        const auto &req = server.requests().at(0);
        // With only the bytes and a name given, the upload goes to the avatar address under the
        // field name "avatar".
        QCOMPARE(req.target, QByteArray("/api/v1/users/me/avatar"));
        const auto parts = multipartParts(req);
        QCOMPARE(parts.size(), 2);
        // The quote is escaped and the line break gone: no header can be added.
        const QByteArray expected = "name=\"avatar\"; filename=\"me\\\"X-Injected: 1.png\"";
        QVERIFY2(parts[0].headers.contains(expected), parts[0].headers.constData());
        QVERIFY(!parts[0].headers.contains("\r\nX-Injected"));
        QVERIFY(parts[0].headers.contains("Content-Type: image/png"));
        QCOMPARE(parts[0].body, QByteArray("\x89PNG"));
        QCOMPARE(parts[1].body, QByteArray("image"));
    }

    void tls()
    {
        QTemporaryDir dir;
        // Runs the openssl tool in the temporary folder, so the relative file names below end up
        // there and vanish with it. A missing tool, a run over 30 seconds or a non-zero exit code
        // gives false and fails the test.
        auto run = [&](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        QFile ext(dir.filePath("ext.cnf"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        // The client connects to the numeric address, so that address has to be in the
        // certificate; the name localhost alone would not match.
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        ext.close();
        // Makes a self-signed authority first. The two extensions mark it as allowed to sign other
        // certificates, which the client's check of the chain relies on.
        QVERIFY(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
                     "-subj", "/CN=Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                     "keyUsage=critical,keyCertSign,cRLSign"}));
        QVERIFY(run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}));
        // Signs the server's request with the authority's key. The address list is passed in here
        // through ext.cnf, because the request made above doesn't contain it.
        QVERIFY(run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                     "server.crt", "-days", "2", "-extfile", "ext.cnf"}));

        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(QSslCertificate::fromPath(dir.filePath("server.crt")).value(0));
        QFile keyFile(dir.filePath("server.key"));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        // This is the server's side: it asks for no client certificate. The client's own check of
        // the server is not affected.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        LoopbackServer server(&ssl);

        auto options = optionsFor(server.origin("https"));
        // Nothing tells this client about the test authority, so the handshake fails, and it is
        // reported with the same code as a refused connection.
        ApiClient untrusted(TokenStorage(), options);
        const auto e = failureOf([&] { return untrusted.get(QStringLiteral("/x")); });
        QVERIFY(e.has_value());
        QCOMPARE(e->errorCode(), std::optional<QString>(QStringLiteral("NO_INTERNET")));

        // Trust through the configured CA file, as the application reads it.
        AppConfig config = AppConfig::current();
        config.apiOrigin = server.origin("https");
        config.caCertificatesFile = dir.filePath("ca.crt");
        ApiClient trusted(TokenStorage(), ApiClientOptions::fromConfig(config));
        QVERIFY(nolu::async::waitFor(trusted.get(QStringLiteral("/x"))).value("success").toBool());
    }

private:
    std::unique_ptr<nolu::test::ApiTestEnv> m_env;
};

// Sets up an application object without a GUI, so the tests have the event loop that networking
// needs but run without a display.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
