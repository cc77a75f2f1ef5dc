/*
 * Exercises the fake HTTP service itself: its API routes, its event-stream database, its answer
 * overrides and its TLS mode, all over real local connections. Each test builds its own
 * FakeService, starts it before sending anything, and talks to it through the shared network
 * manager with the blocking call() or, for streams, a StreamReader. It then compares what came
 * back with the fake's request log or inner state. Waiting is done by running a nested event loop
 * with a time limit, so a missing answer fails a test instead of hanging it.
 */
#include "fake/FakeRtdb.h"
#include "fake/FakeService.h"
#include "fake/TestCa.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace nolu::test;
// Lets Override be a column type in the data table of overridesReplaceTheAnswer, which stores its
// cells by metatype. The macro has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(nolu::test::Override)

namespace {

// The outcome of call(). The defaults describe a request that ran into its time limit, so check
// `finished` first: status 0 with finished true means the connection ended without an HTTP answer,
// while status 0 with finished false means nothing came at all.
struct Answer {
    int status = 0; // 0: no HTTP answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    qint64 elapsedMs = 0;
    bool finished = false;
    // A body that is not a JSON object parses to an empty object, so a lookup in it gives an
    // undefined value and the comparison fails, not the parsing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // Unwraps the answer's envelope. A null "data", as in a failure answer, also gives an empty
    // object.
    QJsonObject data() const { return json().value(QStringLiteral("data")).toObject(); }
};

// A blocking request, bounded by `limitMs`; enough for testing the fake itself.
Answer call(QNetworkAccessManager &nam, const QByteArray &method, const QString &url, const QByteArray &body = {},
            const QString &token = {}, int limitMs = 3000, const QList<QSslCertificate> &cas = {})
{
    // The braces matter: with round ones this line would declare a function.
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Without a token the header is left out altogether, which is how the tests make a request
    // that is not signed in.
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!cas.isEmpty()) {
        auto ssl = QSslConfiguration::defaultConfiguration();
        // Extends the default authorities for this request only; the manager's other requests keep
        // their own configuration.
        ssl.setCaCertificates(ssl.caCertificates() + cas);
        req.setSslConfiguration(ssl);
    }
    QElapsedTimer clock;
    clock.start();
    // The reply is owned here and deleted on return. It reports its end through the event loop, so
    // connecting to finished() after sending loses nothing.
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, method, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object: if the reply comes first, destroying the loop also
    // cancels the timer.
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    // Either the reply or the timer may have ended the loop; this tells which.
    a.finished = reply->isFinished();
    a.elapsedMs = clock.elapsed();
    if (!a.finished) {
        // Ends the request so that it does not linger in the manager. The error stays NoError,
        // because it is read only from replies that finished by themselves.
        reply->abort();
        return a;
    }
    // Without an HTTP answer the attribute is an invalid variant, which converts to 0.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports 4xx and 5xx answers as errors too, so tests of those compare the status.
    a.error = reply->error();
    a.body = reply->readAll();
    return a;
}

// QJsonObject keeps its keys sorted, so equal objects give equal bytes.
QByteArray jsonBytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Reads an event stream into (event, data) pairs.
struct StreamReader {
    std::unique_ptr<QNetworkReply> reply;
    // Bytes after the last complete event. One network read can end in the middle of an event or
    // bring several.
    QByteArray buffer;
    QList<QPair<QByteArray, QJsonValue>> events;

    // Opens the stream and returns at once; events are collected while an event loop runs. The
    // handler captures `this`, so the reader has to stay where it was built.
    StreamReader(QNetworkAccessManager &nam, const QString &url)
    {
        QNetworkRequest req{QUrl(url)};
        req.setRawHeader("Accept", "text/event-stream");
        req.setRawHeader("Cache-Control", "no-cache");
        reply.reset(nam.get(req));
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [this] {
            buffer += reply->readAll();
            qsizetype end;
            // A blank line ends an event. With "event: put\ndata: 1\n\nevent: pa" in the buffer,
            // one event is appended and "event: pa" waits for the next read.
            while ((end = buffer.indexOf("\n\n")) >= 0) {
                QByteArray name;
                QJsonValue data;
                // Fields that are neither event nor data are passed over. An event without a data
                // line keeps a null value.
                for (const QByteArray &line : buffer.left(end).split('\n')) {
                    if (line.startsWith("event:"))
                        name = line.mid(6).trimmed();
                    else if (line.startsWith("data:"))
                        data = parseJsonValue(line.mid(5).trimmed());
                }
                events.append({name, data});
                // Removes the event together with the two line feeds that closed it, so the next
                // search starts at the following event.
                buffer.remove(0, end + 2);
            }
        });
    }
    // True as soon as at least `count` events are in, counted from the opening of the stream. More
    // may have come, so a test that needs an exact number also compares events.size().
    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return events.size() >= count; }, 3000);
    }
};

// The data of a put or patch event: the path is relative to the followed node, "/" being the node
// itself.
QJsonObject ev(const QString &path, const QJsonValue &data)
{
    return QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("data"), data}};
}

} // namespace

// The network manager outlives each test's fake and may keep connections open between requests,
// which matters where a new handshake is being tested.
class TestFakeService : public QObject {
    Q_OBJECT
    QNetworkAccessManager m_nam;

private Q_SLOTS:
    void startsFastAndSeveralRunAtOnce()
    {
        // The time runs over both starts, three requests' worth of setup up to the two stops, and
        // is checked against half a second at the end.
        QElapsedTimer clock;
        clock.start();
        FakeService a;
        FakeService b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.apiPort() != b.apiPort());
        QVERIFY(a.rtdbPort() != a.apiPort());
        const auto alice = a.addUser({.username = QStringLiteral("alice")});
        // Each instance knows only its own users and tokens.
        QCOMPARE(call(m_nam, "GET", a.baseUrl() + "/users/me", {}, alice.token).status, 200);
        // The same token is unknown to the second instance, so sharing state between them would
        // show up as 200 here.
        QCOMPARE(call(m_nam, "GET", b.baseUrl() + "/users/me", {}, alice.token).status, 401);
        a.stop();
        b.stop();
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!a.isRunning());
        // A running service would answer this request with 401 for want of a token; 0 shows that
        // nobody answers on the port any more.
        QCOMPARE(call(m_nam, "GET", b.baseUrl() + "/users/me", {}, {}, 1000).status, 0);
    }

    // A 0 is a round without new events, which catches a cursor that brings the previous burst
    // again.
    void eventCursorNeverSkipsOrRepeats_data()
    {
        QTest::addColumn<QList<int>>("bursts"); // events pushed before each poll
        QTest::newRow("one per poll") << QList<int>{1, 1, 1};
        QTest::newRow("bursts in one second") << QList<int>{5, 0, 3, 7};
        QTest::newRow("more than one answer holds") << QList<int>{250, 0, 1};
    }
    void eventCursorNeverSkipsOrRepeats()
    {
        QFETCH(QList<int>, bursts);
        FakeService fake;
        // A whole second. With 200 ms added per round, the four rounds of the longest row poll at
        // +0, +200, +400 and +600 ms, so a cursor made of plain seconds could not tell their
        // events apart.
        qint64 now = 1'700'000'000'000;
        fake.setClock([&] { return now; }); // every push and poll in the same second
        QVERIFY(fake.start());
        const auto u = fake.addUser({});
        const auto other = fake.addUser({});
        // Starts 30 s back, as a client does that has no cursor yet.
        qint64 since = now / 1000 - 30;
        QList<int> pushed;
        QList<int> seen;
        int n = 0;
        for (int burst : bursts) {
            for (int i = 0; i < burst; ++i) {
                // The running number identifies each event across all bursts, so gaps, repeats and
                // swaps become visible.
                fake.pushEvent(u.id, QStringLiteral("new_message"), {{QStringLiteral("n"), ++n}});
                fake.pushEvent(other.id, QStringLiteral("typing"), {}); // another feed, never seen here
                pushed.append(n);
            }
            bool drained = false;
            // The last poll has to come back empty, so at most nine answers may carry a burst,
            // even the one of 250 events.
            for (int polls = 0; polls < 10 && !drained; ++polls) { // until an answer brings nothing new
                const Answer a = call(m_nam, "GET", fake.baseUrl() + "/events/poll?since=" + QString::number(since), {},
                                      u.token);
                QCOMPARE(a.status, 200);
                const QJsonArray events = a.data().value(QStringLiteral("events")).toArray();
                for (const auto &e : events) {
                    // Would fail on a "typing" event leaking in from the other user's feed.
                    QCOMPARE(e[QStringLiteral("type")].toString(), QStringLiteral("new_message"));
                    seen.append(e[QStringLiteral("payload")][QStringLiteral("n")].toInt());
                }
                QCOMPARE(a.data().value(QStringLiteral("server_time")).toInteger(), now / 1000);
                // The cursor is handed back exactly as given; the test assumes nothing about its
                // form.
                since = a.data().value(QStringLiteral("next_since")).toInteger();
                drained = events.isEmpty();
            }
            // Fails if the feed still brings events after ten polls, as it would with a cursor
            // that stands still.
            QVERIFY(drained);
            now += 200;
        }
        // One comparison covers loss, repetition and order.
        QCOMPARE(seen, pushed);
    }

    // Messages as the interface tables give them, unless a test asks for the
    // older, kinder form: whole seconds, no client id in any copy, pages
    // newest first.
    void messagesTakeTheTablesForm_data()
    {
        QTest::addColumn<bool>("rich");
        QTest::newRow("tables") << false;
        QTest::newRow("rich") << true;
    }
    void messagesTakeTheTablesForm()
    {
        QFETCH(bool, rich);
        FakeService fake;
        fake.setRichMessages(rich);
        // The 123 ms show whether the fraction of a second survives: created_at has ".123" in the
        // rich form and not in the tables' form.
        qint64 now = 1'700'000'000'123;
        fake.setClock([&] { return now; });
        QVERIFY(fake.start());
        const auto u = fake.addUser({});
        const auto other = fake.addUser({});
        FakeConversation c;
        c.id = fake::newId();
        c.type = QStringLiteral("private");
        c.members = {u.id, other.id};
        // Puts the conversation straight into the fake's state, so that the test depends on the
        // message routes alone.
        fake.state().conversations.insert(c.id, c);
        QStringList sent;
        for (const char *text : {"first", "second"}) {
            QJsonObject body{{"conversation_uuid", c.id}, {"type", "text"}, {"content", text}, {"client_message_id", QStringLiteral("cm-%1").arg(text)}};
            const Answer a = call(m_nam, "POST", fake.baseUrl() + "/messages", jsonBytes(body), u.token);
            QCOMPARE(a.status, 200);
            QCOMPARE(a.data().contains(QStringLiteral("client_message_id")), rich);
            sent << a.data().value(QStringLiteral("id")).toString();
            // A full second apart, so the two messages differ in time even when the fraction is
            // dropped.
            now += 1000;
        }
        const Answer page = call(m_nam, "GET", fake.baseUrl() + "/messages?conversation_uuid=" + c.id, {}, u.token);
        const QJsonArray items = page.data().value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 2);
        // The rich page starts with the oldest message, sent[0]; the tables' page starts with the
        // newest, sent[1].
        QCOMPARE(items[0][QStringLiteral("id")].toString(), rich ? sent[0] : sent[1]);
        for (const auto &item : items) {
            QCOMPARE(item.toObject().contains(QStringLiteral("client_message_id")), rich);
            const QString at = item[QStringLiteral("created_at")].toString();
            QCOMPARE(at.contains(QLatin1String(".123")), rich);
            QVERIFY2(at.endsWith(QLatin1Char('Z')), qPrintable(at));
        }
    }

    void rtdbStreamSendsFirstValueThenChangesInOrder()
    {
        FakeService fake;
        QVERIFY(fake.start());
        const QString db = fake.rtdbBaseUrl();
        // Written before any stream opens, so it can reach the client only as the first value.
        fake.rtdb().put(QStringLiteral("calls/c1"), QJsonObject{{QStringLiteral("status"), QStringLiteral("ringing")}});

        StreamReader call1(m_nam, db + "/calls/c1.json");
        // Nothing is stored at this path, and the stream still has to open with an event, whose
        // data is null.
        StreamReader empty(m_nam, db + "/user_calls/u2.json");
        // Both first events must be in before the writes below. A write that came earlier could be
        // part of the first value, and the expected list would no longer hold.
        QVERIFY(call1.waitFor(1));
        QVERIFY(empty.waitFor(1));
        QCOMPARE(call1.events[0].first, QByteArray("put"));
        QCOMPARE(call1.events[0].second, ev("/", QJsonObject{{QStringLiteral("status"), QStringLiteral("ringing")}}));
        QCOMPARE(empty.events[0].second, ev("/", QJsonValue::Null));
        QCOMPARE(fake.rtdb().streamCount(), 2);

        const Answer posted = call(m_nam, "POST", db + "/calls/c1/callee_candidates.json",
                                   jsonBytes({{QStringLiteral("candidate"), QStringLiteral("c")}}));
        // A POST stores its value under a generated key and returns that key as "name"; the
        // expected event path needs it.
        const QString key = posted.json().value(QStringLiteral("name")).toString();
        QVERIFY(!key.isEmpty());
        QCOMPARE(call(m_nam, "PUT", db + "/calls/c1/answer.json", jsonBytes({{QStringLiteral("sdp"), QStringLiteral("v=0")}})).status, 200);
        QCOMPARE(call(m_nam, "PATCH", db + "/calls/c1.json", jsonBytes({{QStringLiteral("status"), QStringLiteral("ended")}})).status, 200);
        // Belongs to the other stream only; it must not appear in call1's events.
        QCOMPARE(call(m_nam, "PUT", db + "/user_calls/u2.json", jsonBytes({{QStringLiteral("callId"), QStringLiteral("c1")}})).status, 200);
        QCOMPARE(call(m_nam, "DELETE", db + "/calls.json").status, 200); // a write above the followed path

        // Five events: the first value, then one each for the POST, the PUT of the answer, the
        // PATCH and the DELETE.
        QVERIFY(call1.waitFor(5));
        const QList<QPair<QByteArray, QJsonValue>> want{
            {"put", ev("/", QJsonObject{{QStringLiteral("status"), QStringLiteral("ringing")}})},
            {"put", ev("/callee_candidates/" + key, QJsonObject{{QStringLiteral("candidate"), QStringLiteral("c")}})},
            {"put", ev("/answer", QJsonObject{{QStringLiteral("sdp"), QStringLiteral("v=0")}})},
            {"patch", ev("/", QJsonObject{{QStringLiteral("status"), QStringLiteral("ended")}})},
            {"put", ev("/", QJsonValue::Null)},
        };
        // Writes below the followed node carry their relative path. The DELETE of all calls, made
        // above it, arrives as a null put at "/".
        QCOMPARE(call1.events, want);
        QVERIFY(empty.waitFor(2));
        // waitFor() accepts extra events, so the exact number shows that no write under /calls
        // reached this stream.
        QCOMPARE(empty.events.size(), 2);
        QCOMPARE(empty.events[1].second, ev("/", QJsonObject{{QStringLiteral("callId"), QStringLiteral("c1")}}));
        QCOMPARE(fake.rtdb().get(QStringLiteral("calls")), QJsonValue(QJsonValue::Null));

        // Keys generated in a row sort in the order they were made.
        const QString k2 = fake.rtdb().post(QStringLiteral("x"), 1);
        const QString k3 = fake.rtdb().post(QStringLiteral("x"), 2);
        // Compared as plain strings, the first key coming from the HTTP route and the others from
        // direct calls.
        QVERIFY(key < k2 && k2 < k3);

        fake.rtdb().closeStreams();
        QVERIFY(QTest::qWaitFor([&] { return call1.reply->isFinished(); }, 2000));
        // Closing from the fake's side is a regular end of the answer for the client, not a
        // network error.
        QCOMPARE(call1.reply->error(), QNetworkReply::NoError);
    }

    // An empty body cell means that the body is not compared. The minimum times lie 10 ms below
    // the delays to leave room for timer rounding.
    void overridesReplaceTheAnswer_data()
    {
        QTest::addColumn<Override>("override");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("minMs");
        QTest::newRow("fixed status and body")
            << Override::json(503, FakeService::failBody(QStringLiteral("down"), QStringLiteral("X"))) << 503
            << QByteArray(R"({"data":null,"error_code":"X","message":"down","success":false})") << 0;
        QTest::newRow("non-JSON body") << Override::raw(502, "<html>bad gateway</html>") << 502
                                       << QByteArray("<html>bad gateway</html>") << 0;
        QTest::newRow("fixed answer, late") << Override::json(200, QJsonObject{}).after(150) << 200 << QByteArray("{}") << 140;
        // Only delays the request: the real handler still runs and refuses it with 401, as no
        // token is sent.
        QTest::newRow("real handler, late") << Override::delayed(150) << 401 << QByteArray() << 140;
    }
    void overridesReplaceTheAnswer()
    {
        QFETCH(Override, override);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, minMs);
        FakeService fake;
        QVERIFY(fake.start());
        // once() limits the override to a single request, so the second call below reaches the
        // real handler.
        fake.overrideRoute("GET", QStringLiteral("/users/me"), Override(override).once());
        const Answer first = call(m_nam, "GET", fake.baseUrl() + "/users/me");
        QCOMPARE(first.status, status);
        if (!body.isEmpty())
            QCOMPARE(first.body, body);
        QVERIFY2(first.elapsedMs >= minMs, qPrintable(QString::number(first.elapsedMs)));
        // Used up: the real handler answers again, with its envelope.
        const Answer second = call(m_nam, "GET", fake.baseUrl() + "/users/me");
        QCOMPARE(second.status, 401);
        QCOMPARE(second.json().value(QStringLiteral("success")), QJsonValue(false));
        // Requests answered by an override are counted like the others.
        QCOMPARE(fake.requestCount("GET", QStringLiteral("/users/me")), 2);
    }

    void silenceAndDropNeverAnswer()
    {
        FakeService fake;
        QVERIFY(fake.start());
        // The method and the path both take a wildcard, so this covers link/init and logout alike,
        // and it stays in force for the whole test.
        fake.overrideRoute("*", QStringLiteral("/auth/*"), Override::silence());
        // The pattern is written without the ".json" that the client's URL carries.
        fake.overrideRtdb("GET", QStringLiteral("/calls/:id"), Override::drop());

        const Answer silent = call(m_nam, "POST", fake.baseUrl() + "/auth/link/init", {}, {}, 300);
        // A silenced request is still open when the limit passes, whereas the dropped one below
        // finishes early with an error and no status.
        QVERIFY(!silent.finished);
        QCOMPARE(fake.requestCount("POST", QStringLiteral("/auth/link/init")), 1); // accepted and logged
        QVERIFY(fake.state().links.isEmpty());                                     // the handler never ran

        const Answer dropped = call(m_nam, "GET", fake.rtdbBaseUrl() + "/calls/c9.json");
        QVERIFY(dropped.finished);
        QCOMPARE(dropped.status, 0);
        QVERIFY(dropped.error != QNetworkReply::NoError);

        // A silenced request still open ends with stop().
        QNetworkRequest req{QUrl(fake.baseUrl() + "/auth/logout")};
        std::unique_ptr<QNetworkReply> held(m_nam.post(req, QByteArray()));
        // The request must have arrived before stop(), or the test would not show that stop() ends
        // a held connection.
        QVERIFY(QTest::qWaitFor([&] { return fake.heldConnections() >= 1; }, 2000));
        fake.stop();
        QVERIFY(QTest::qWaitFor([&] { return held->isFinished(); }, 2000));
        QCOMPARE(held->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 0);
    }

    // The new device opens a session and gets an id and a secret. A signed-in phone approves by
    // id, and the device then collects its token by polling with the secret.
    void desktopLinkApprovedByAnotherUser()
    {
        FakeService fake;
        QVERIFY(fake.start());
        const auto phone = fake.addUser({.username = QStringLiteral("ravi")});
        const Answer init = call(m_nam, "POST", fake.baseUrl() + "/auth/link/init");
        const QString id = init.data().value(QStringLiteral("session_id")).toString();
        const QString secret = init.data().value(QStringLiteral("secret")).toString();
        // The QR code carries the id but not the secret, so scanning it is enough to approve the
        // session and not enough to fetch the token.
        QCOMPARE(init.data().value(QStringLiteral("qr_data")).toString(), QStringLiteral("nolu://link?s=") + id);
        const QString status = fake.baseUrl() + "/auth/link/status?session_id=" + id + "&secret=";
        QCOMPARE(call(m_nam, "GET", status + secret).data().value(QStringLiteral("status")).toString(), QStringLiteral("pending"));

        const QByteArray approve = jsonBytes({{QStringLiteral("session_id"), id}});
        // A refused approval leaves the session pending, as the next one succeeds; a repeated one
        // is a conflict.
        QCOMPARE(call(m_nam, "POST", fake.baseUrl() + "/auth/link/approve", approve).status, 401);
        QCOMPARE(call(m_nam, "POST", fake.baseUrl() + "/auth/link/approve", approve, phone.token).status, 200);
        QCOMPARE(call(m_nam, "POST", fake.baseUrl() + "/auth/link/approve", approve, phone.token).status, 409);

        QCOMPARE(call(m_nam, "GET", status + "wrong").status, 404); // the token goes only to the secret's holder
        // The failed attempt with the wrong secret has not used up the approval.
        const Answer done = call(m_nam, "GET", status + secret);
        QCOMPARE(done.data().value(QStringLiteral("status")).toString(), QStringLiteral("approved"));
        const QString token = done.data().value(QStringLiteral("token")).toString();
        // The token handed to the new device signs it in as the user who approved.
        QCOMPARE(call(m_nam, "GET", fake.baseUrl() + "/users/me", {}, token).data().value(QStringLiteral("username")).toString(),
                 QStringLiteral("ravi"));
        QCOMPARE(fake.lastRequest("GET", QStringLiteral("/users/me"))->bearer(), token);

        // An unapproved session expires.
        fake.setLinkLifetimeMs(0);
        const Answer next = call(m_nam, "POST", fake.baseUrl() + "/auth/link/init");
        const QString late = fake.baseUrl() + "/auth/link/status?session_id=" + next.data().value(QStringLiteral("session_id")).toString()
                             + "&secret=" + next.data().value(QStringLiteral("secret")).toString();
        QCOMPARE(call(m_nam, "GET", late).data().value(QStringLiteral("status")).toString(), QStringLiteral("expired"));
    }

    void multipartUploadIsLoggedAndServedBack()
    {
        FakeService fake;
        QVERIFY(fake.start());
        const auto u = fake.addUser({});
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"Photo.JPG\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
        // Bytes that would trip a parser working on text: a line break, dashes like those of a
        // boundary, and a zero byte.
        static const char kRaw[] = "\xff\xd8 binary\r\n--not a boundary\r\n\x00 end";
        // The explicit length keeps the zero byte inside and leaves out the literal's terminator;
        // a length found by searching for zero would cut off " end".
        const QByteArray bytes(kRaw, sizeof kRaw - 1);
        file.setBody(bytes);
        QHttpPart kind;
        kind.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"type\""));
        kind.setBody("image");
        form->append(file);
        form->append(kind);
        // No content type is set here: the manager adds the multipart type with its boundary.
        QNetworkRequest req{QUrl(fake.baseUrl() + "/media")};
        req.setRawHeader("Authorization", "Bearer " + u.token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(m_nam.post(req, form));
        // The form is read while the upload runs, so it must live as long as the reply, which now
        // deletes it.
        form->setParent(reply.get());
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 3000));
        const QJsonObject data = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
        const QString id = data.value(QStringLiteral("uuid")).toString();
        QVERIFY(!id.isEmpty());

        const auto logged = fake.lastRequest("POST", QStringLiteral("/media"));
        QVERIFY(logged);
        QCOMPARE(logged->parts.size(), 2);
        QCOMPARE(logged->parts[0].name, QByteArray("file"));
        QCOMPARE(logged->parts[0].fileName, QStringLiteral("Photo.JPG"));
        QCOMPARE(logged->parts[0].contentType, QByteArray("image/jpeg"));
        QCOMPARE(logged->parts[0].data, bytes);
        QCOMPARE(logged->part("type")->data, QByteArray("image"));

        const Answer back = call(m_nam, "GET", fake.baseUrl() + "/media/" + id, {}, u.token);
        QCOMPARE(back.status, 200);
        QCOMPARE(back.body, bytes);
        // The id exists, so 401 here is about the missing token; the unknown id below is asked for
        // with a valid one.
        QCOMPARE(call(m_nam, "GET", fake.baseUrl() + "/media/" + id).status, 401);
        QCOMPARE(call(m_nam, "GET", fake.baseUrl() + "/media/unknown", {}, u.token).status, 404);
    }

    void tlsTrustsOnlyTheTestCa()
    {
        FakeService fake;
        QVERIFY(fake.start({.tls = true}));
        QVERIFY(fake.baseUrl().startsWith(QStringLiteral("https://127.0.0.1:")));
        QCOMPARE(fake.appConfigJson().value(QStringLiteral("ca_certificates_file")).toString(), fake.caCertificatePath());
        const auto trusted = QSslCertificate::fromPath(fake.caCertificatePath());
        QCOMPARE(call(m_nam, "POST", fake.baseUrl() + "/auth/link/init", {}, {}, 3000, trusted).status, 200);
        // The database server uses the same authority as the API, so one file is enough for both.
        QCOMPARE(call(m_nam, "GET", fake.rtdbBaseUrl() + "/x.json", {}, {}, 3000, trusted).status, 200);
        // A kept-alive connection would carry the next request without a handshake, and the
        // unknown authority would go unnoticed.
        m_nam.clearConnectionCache();
        const Answer untrusted = call(m_nam, "POST", fake.baseUrl() + "/auth/link/init", {}, {}, 3000,
                                      {TestCa::create()->caCertificate()});
        QCOMPARE(untrusted.status, 0);
        // The exact error rules out a refused connection or a timeout, which would also give
        // status 0.
        QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    }
};

// Network replies need an application's event loop but no GUI. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFakeService)
#include "tst_fakeservice.moc"
