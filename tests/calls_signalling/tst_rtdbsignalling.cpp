/*
 * Runs FirebaseRtdbService against a local fake of the realtime database and checks three things:
 * the requests the fake received, the data it then holds, and what the listener handlers were
 * given. Calls that return a result are awaited with async::waitFor, while streamed events need
 * the Qt event loop, so the tests spin it with QTest::qWaitFor until a condition holds. Where a
 * test has to show that nothing happens, it waits a fixed time or sends a later event and checks
 * that this one alone came through. A Fixture ties together the fake, a service with short
 * timeouts, and a recorder for the handlers' output.
 */
#include "core/async/Async.h"
#include "core/services/FirebaseRtdbService.h"
#include "fake/FakeCalls.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace nolu;
using namespace std::chrono_literals;
using nolu::test::FakeService;
using nolu::test::Override;

namespace {

// Every log line while it lives.
class LogCapture {
public:
    // The list is static, so it still holds lines from an earlier capture and must be emptied
    // before the handler goes in. Two captures alive at once would share it, and the second would
    // wipe what the first had collected.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Puts back the handler that was active before, so captures have to end in the reverse order
    // of their creation, which scoped locals do by themselves.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }
    bool contains(const QString &text) const
    {
        for (const QString &l : s_lines)
            if (l.contains(text))
                return true;
        return false;
    }

private:
    // qInstallMessageHandler takes a plain function pointer, which is why this handler and the
    // list it fills are static. Messages are not passed on to the previous handler, so tests print
    // lines() themselves when a check fails.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg) { s_lines.append(msg); }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// What the handlers delivered, in order of arrival. The three string lists are filled by the
// handlers that Fixture::listen() installs, records by the inbox tests.
struct Recorder {
    QStringList answers;
    QStringList ended;
    QStringList candidates; // the candidate lines
    QList<QJsonObject> records;
};

// Reads the member names straight from the bytes, because QJsonObject sorts its keys and parsing
// would lose the order sent. {"b":1,"a":2} gives b, a. It expects compact JSON with no space
// before the colon, and names inside a nested object would be listed too.
QStringList memberOrder(const QByteArray &flatObject)
{
    QStringList keys;
    static const QRegularExpression re(QStringLiteral("\"([A-Za-z_]+)\":"));
    auto it = re.globalMatch(QString::fromUtf8(flatObject));
    while (it.hasNext())
        keys << it.next().captured(1);
    return keys;
}

// Builds one complete server-sent event. Compact JSON keeps the payload on a single data line, and
// the blank line closes the event: "/status" with "busy" becomes "event: put", then data:
// {"data":"busy","path":"/status"}.
QByteArray dataLine(const QString &path, const QJsonValue &data)
{
    QJsonObject event{{QStringLiteral("path"), path}, {QStringLiteral("data"), data}};
    return "event: put\ndata: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// Only the candidate text differs between calls; the tests identify a delivered candidate by it.
QJsonObject candidate(const QString &line)
{
    return QJsonObject{{"candidate", line}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}, {"timestamp", 1}};
}

// A complete call record in the ringing state. The creation time is a parameter because the inbox
// tests need records of a chosen age, while the other tests pass 1.
QJsonObject ringingRecord(const QString &callId, const QString &calleeId, qint64 createdAt)
{
    return QJsonObject{{"callId", callId},
                       {"callerId", "u-caller"},
                       {"callerName", "Caller"},
                       {"callerAvatar", ""},
                       {"calleeId", calleeId},
                       {"type", "audio"},
                       {"status", "ringing"},
                       {"sdpOffer", "v=0 secret-offer"},
                       {"conversationId", ""},
                       {"createdAt", createdAt}};
}

} // namespace

// The test slots create a Fixture of their own, so no database content, stream or recorded event
// carries over from one test or data row to the next.
class TestRtdbSignalling : public QObject {
    Q_OBJECT

    struct Fixture {
        // Members are destroyed in reverse order, and this order relies on it: the listener goes
        // before the recorder its handlers write to, and the service goes before the fake it talks
        // to.
        FakeService fake;
        std::unique_ptr<FirebaseRtdbService> db;
        Recorder rec;
        CallRecordListenerPtr listener; // the record followed by listen()

        // The fake has to be running before options() asks it for its address. A failed start ends
        // the whole run, since a QVERIFY here would merely return from the constructor and let the
        // test carry on.
        explicit Fixture(const QString &auth = {})
        {
            if (!fake.start())
                qFatal("fake service did not start");
            db = std::make_unique<FirebaseRtdbService>(options(auth));
        }
        // The times are short so that timeouts, retries and the delayed delete fit into the waits
        // below, and those waits are chosen to match: 200 ms covers three reconnect delays of 60
        // ms. A call without an argument gives options without a credential, even when the
        // fixture's own service has one.
        RtdbOptions options(const QString &auth = {}) const
        {
            RtdbOptions o;
            o.baseUrl = fake.rtdbBaseUrl();
            o.authToken = auth;
            o.connectTimeout = 400ms;
            o.reconnectDelay = 60ms;
            o.recordDeleteDelay = 150ms;
            return o;
        }
        // The handlers capture this, so the fixture must stay in place while the listener lives.
        // Without a service argument the fixture's own one is used; a listener held from an
        // earlier call is released by the assignment.
        void listen(const QString &callId, bool isCaller, FirebaseRtdbService *service = nullptr)
        {
            listener = (service ? service : db.get())
                           ->listenToActiveCall(
                               callId, isCaller, [this](const QString &sdp) { rec.answers << sdp; },
                               [this](const QString &status) { rec.ended << status; },
                               [this](const QJsonObject &c) { rec.candidates << c.value("candidate").toString(); });
        }
        // False both when there is no listener and when the listener exists but has stopped, so a
        // test that needs the difference must look at the pointer itself.
        bool listening() const { return listener && listener->isListening(); }
        // The stream opens asynchronously after listen() returns, so tests wait here before
        // pushing raw events into it. The count must match exactly: with two clients on one
        // record, a single open stream is not enough.
        bool streamOpen(const QString &path, int count = 1)
        {
            return QTest::qWaitFor([&] { return fake.rtdb().streamCount(path) == count; }, 3000);
        }
        // Listeners open their stream with a GET, so this also counts connection attempts,
        // including those that were refused.
        int gets(const QString &path) { return int(fake.rtdbRequests("GET", path).size()); }
        // Waits for the service to let go of its network replies; a reply left open after its
        // request or stream is over makes this fail after two seconds.
        bool noReplies()
        {
            return QTest::qWaitFor([&] { return db->openReplies() == 0; }, 2000);
        }
    };

private Q_SLOTS:
    // ---- records ----

    void offerRecord_data()
    {
        QTest::addColumn<QString>("callee");
        QTest::addColumn<int>("puts");
        QTest::newRow("call record and inbox") << "u-callee" << 2;
        QTest::newRow("empty callee: the call record only") << "" << 1;
    }
    // The row decides whether the callee's inbox is written as well as the call record.
    void offerRecord()
    {
        QFETCH(QString, callee);
        QFETCH(int, puts);
        Fixture f;
        // Taken before the offer goes out, which makes it a lower bound for the createdAt the
        // service fills in.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        async::waitFor(f.db->publishCallOffer("c1", callee, "u-caller", "Asha", std::nullopt, "v=0 o", "video"));
        const auto sent = f.fake.rtdbRequests("PUT", "/*");
        QCOMPARE(sent.size(), puts);
        QCOMPARE(sent[0].path, QStringLiteral("/calls/c1"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(memberOrder(sent[0].body), (QStringList{"callId", "callerId", "callerName", "callerAvatar", "calleeId",
                                                         "type", "status", "sdpOffer", "conversationId", "createdAt"}));
        const QJsonObject record = f.fake.rtdb().get("calls/c1").toObject();
        QCOMPARE(record.value("status").toString(), QStringLiteral("ringing"));
        // The call passed no conversation id, and it is stored as an empty string. A missing
        // member would read the same here, so it is the member order check above that proves the
        // name was sent.
        QCOMPARE(record.value("conversationId").toString(), QString());
        QVERIFY(record.value("createdAt").toInteger() >= before);
        if (puts == 2) {
            QCOMPARE(sent[1].path, QStringLiteral("/user_calls/u-callee"));
            // The inbox gets the same bytes as the call record, so the callee can ring from the
            // inbox alone.
            QCOMPARE(sent[1].body, sent[0].body);
        }
    }

    // Covers the writes after the offer. An answer stores the sdp, moves the status to connected
    // and clears the callee's inbox; candidates are posted to a list chosen by the side that sends
    // them.
    void answerCandidateAndEndWrites()
    {
        Fixture f;
        f.fake.rtdb().put("calls/c1", ringingRecord("c1", "u-callee", 1));
        f.fake.rtdb().put("user_calls/u-callee", ringingRecord("c1", "u-callee", 1));
        async::waitFor(f.db->publishCallAnswer("c1", "u-callee", "v=0 a"));
        QCOMPARE(f.fake.rtdb().get("calls/c1/answer").toObject().value("sdp").toString(), QStringLiteral("v=0 a"));
        QCOMPARE(f.fake.rtdb().get("calls/c1/status").toString(), QStringLiteral("connected"));
        QVERIFY(f.fake.rtdb().get("user_calls/u-callee").isNull());
        // An empty callee means there is no inbox to clear, so the count of deletes must still be
        // the one from the first answer.
        async::waitFor(f.db->publishCallAnswer("c2", "", "v=0 a"));
        QCOMPARE(f.fake.rtdbRequests("DELETE", "/*").size(), 1);

        // The flag true marks the sender as the caller and selects caller_candidates; false
        // selects callee_candidates. The two nullopt arguments must still be sent, as an empty
        // sdpMid and index 0.
        async::waitFor(f.db->sendIceCandidate("c1", "cand-1", true, std::nullopt, std::nullopt));
        async::waitFor(f.db->sendIceCandidate("c1", "cand-2", false, 1, QStringLiteral("1")));
        const auto first = f.fake.rtdbRequests("POST", "/calls/c1/caller_candidates");
        QCOMPARE(first.size(), 1);
        QCOMPARE(memberOrder(first[0].body), (QStringList{"candidate", "sdpMid", "sdpMLineIndex", "timestamp"}));
        QCOMPARE(first[0].object().value("sdpMid").toString(), QString());
        // The default of -1 tells an index that was sent as 0 from one that is missing.
        QCOMPARE(first[0].object().value("sdpMLineIndex").toInt(-1), 0);
        QCOMPARE(f.fake.rtdbRequests("POST", "/calls/c1/callee_candidates").size(), 1);
    }

    void endCall_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("inboxDeletes");
        QTest::addColumn<bool>("deleteRecord");
        QTest::newRow("other user's inbox removed") << "u-callee" << 1 << true;
        QTest::newRow("empty other user: the status only") << "" << 0 << true;
        QTest::newRow("the record kept") << "u-callee" << 1 << false;
    }
    // Checks the order at the end of a call: status first, then the other user's inbox, while the
    // record itself outlives endCall() by the delete delay.
    void endCall()
    {
        QFETCH(QString, other);
        QFETCH(int, inboxDeletes);
        QFETCH(bool, deleteRecord);
        Fixture f;
        f.fake.rtdb().put("calls/c1", ringingRecord("c1", "u-callee", 1));
        f.listen("c1", true);
        QVERIFY(f.streamOpen("calls/c1"));
        f.listener.reset(); // the ending side stops listening first, as a call does
        async::waitFor(f.db->endCall("c1", other, "ended", deleteRecord));
        QCOMPARE(f.fake.rtdb().get("calls/c1/status").toString(), QStringLiteral("ended"));
        QCOMPARE(f.fake.rtdbRequests("DELETE", "/user_calls/*").size(), inboxDeletes);
        // The record stays for the other side to read, then goes (when it is to go).
        QVERIFY(f.fake.rtdb().get("calls/c1").isObject());
        if (deleteRecord) {
            // The record is removed by a delayed request that endCall() did not wait for, so the
            // test has to poll for it.
            QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().get("calls/c1").isNull(); }, 3000));
            QCOMPARE(f.fake.rtdbRequests("DELETE", "/calls/c1").size(), 1);
        } else {
            // Waits 450 ms against a delete delay of 150 ms in the fixture, so a delete scheduled
            // by mistake would have been seen by now.
            QTest::qWait(150 + 300); // past the delete delay
            QVERIFY(f.fake.rtdb().get("calls/c1").isObject());
            QVERIFY(f.fake.rtdbRequests("DELETE", "/calls/c1").isEmpty());
        }
        QVERIFY(f.rec.ended.isEmpty()); // its own end is not reported back
        QVERIFY(f.noReplies());
    }

    // ---- basic requests ----

    void requestFailures_data()
    {
        QTest::addColumn<Override>("answer");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("deleteFails"); // a delete drops its answer unread
        // clang-format off: one case a line
        QTest::newRow("not JSON") << Override::raw(200, "<html>", "text/html") << "calls/c1"
                                  << "not JSON" << false;
        QTest::newRow("JSON refusal") << Override::json(403, QJsonObject{{"error", "Permission denied"}}) << "calls/c1"
                                      << "HTTP 403" << true;
        QTest::newRow("no answer") << Override::silence() << "calls/c1"
                                   << "timed out" << true;
        QTest::newRow("connection dropped") << Override::drop() << "calls/c1"
                                            << "error: " << true;
        // The scripted answer is a valid 200 with an object, which would count as success, so the
        // failure can come only from the path. A dot is not allowed in a database key.
        QTest::newRow("id that is not a key") << Override::json(200, QJsonObject{}) << "calls/a.b"
                                              << "not a database path" << true;
        // clang-format on
    }
    // Runs put, patch and delete against the same scripted answer. A failure must come back as
    // false and leave a log line with the method and path, but not as an exception or an open
    // reply.
    void requestFailures()
    {
        QFETCH(Override, answer);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFETCH(bool, deleteFails);
        Fixture f;
        // Both patterns are wildcards, so one override serves the three methods used below.
        f.fake.overrideRtdb("*", "/*", answer);
        LogCapture log;
        QVERIFY(!async::waitFor(f.db->put(path, QJsonObject{{"x", 1}})));
        QVERIFY(!async::waitFor(f.db->patch(path, QJsonObject{{"x", 1}})));
        // A delete succeeds on status alone, so the row with a 200 and an HTML body fails for put
        // and patch but not here.
        QCOMPARE(async::waitFor(f.db->del(path)), !deleteFails);
        QVERIFY2(log.contains(QStringLiteral("[FirebaseRTDB] PUT %1 error: ").arg(path)), qPrintable(log.lines().join('\n')));
        QVERIFY2(log.contains(reason), qPrintable(log.lines().join('\n')));
        QVERIFY(f.noReplies());
    }

    // The credential travels as the auth query parameter and is therefore part of the request
    // address. A log line or network error text that quotes the address would reveal it.
    void credentialGoesAsAuthAndNeverToTheLog()
    {
        const QString secret = QStringLiteral("db-credential-7f3a");
        Fixture f(secret);
        // From here on the fake demands the credential, which the fixture's service was built
        // with.
        f.fake.rtdb().setAuthToken(secret);
        LogCapture log;
        QVERIFY(async::waitFor(f.db->put("calls/c1", QJsonObject{{"status", "ringing"}})));
        QCOMPARE(f.fake.rtdbRequests("PUT", "/calls/c1").last().queryValue("auth"), secret);
        f.listen("c1", true);
        QVERIFY(f.streamOpen("calls/c1"));

        // Without it the database refuses; a refusal is a failure, not a result.
        FirebaseRtdbService anonymous(f.options());
        QVERIFY(!async::waitFor(anonymous.put("calls/c1", QJsonObject{{"status", "ended"}})));
        QVERIFY(!async::waitFor(anonymous.get("calls/c1")));
        // Read directly from the fake's storage: the refused write must have left the earlier
        // value in place.
        QCOMPARE(f.fake.rtdb().get("calls/c1/status").toString(), QStringLiteral("ringing"));
        QVERIFY(log.contains(QStringLiteral("[FirebaseRTDB] PUT calls/c1 error: HTTP 401")));

        // A failed request with the credential in its address: the log shows neither.
        f.fake.overrideRtdb("*", "/*", Override::drop());
        // These two requests carry the texts searched for below, a session description and a
        // candidate with an IP address. Both fail on the dropped connection, which is when a
        // careless error message would quote them.
        async::waitFor(f.db->publishCallOffer("c2", "u2", "u1", "Asha", std::nullopt, "v=0 sdp-body-text", "audio"));
        async::waitFor(f.db->sendIceCandidate("c2", "candidate:9 1 udp 5 10.1.2.3 5000 typ host", true, 0, "0"));
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(secret), qPrintable(line));
            QVERIFY2(!line.contains("sdp-body-text"), qPrintable(line));
            QVERIFY2(!line.contains("10.1.2.3"), qPrintable(line));
            // The local host address stands for the request address as a whole: if it is absent,
            // no full address was logged.
            QVERIFY2(!line.contains("127.0.0.1"), qPrintable(line));
        }
        // The loop above would pass on an empty log, so this makes sure failures were logged at
        // all.
        QVERIFY(log.lines().size() >= 3);
    }

    // ---- the active-call listener ----

    // Event lines on the followed record and what they deliver; a marker
    // candidate at the end shows everything before it was read.
    void activeCallEvents_data()
    {
        QTest::addColumn<bool>("isCaller");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("ended");
        QTest::addColumn<QStringList>("candidates");
        // Two candidates under separate keys, as they appear when a whole list arrives in one
        // event.
        const QJsonObject two{{"k1", candidate("a:1")}, {"k2", candidate("a:2")}};
        QJsonObject record = ringingRecord("c1", "u-callee", 1);
        record.insert("callee_candidates", two);
        QJsonObject ended = ringingRecord("c1", "u-callee", 1);
        ended.insert("status", "ended");

        QTest::newRow("keep-alive and null payloads")
            << true << QByteArrayList{"event: keep-alive\ndata: null\n\n", "data:\n\n", dataLine("/", QJsonValue::Null)}
            << QStringList{} << QStringList{} << QStringList{};
        // The database can send the same child again, and a candidate must not be handed on twice.
        QTest::newRow("candidate child once, its repeat nothing")
            << true << QByteArrayList{dataLine("/callee_candidates/k1", candidate("a:1")), dataLine("/callee_candidates/k1", candidate("a:1"))}
            << QStringList{} << QStringList{} << QStringList{"a:1"};
        QTest::newRow("root record with two candidates, no end")
            << true << QByteArrayList{dataLine("/", record)} << QStringList{} << QStringList{} << QStringList{"a:1", "a:2"};
        // k2 first arrives inside the whole record and then as its own event. The memory of what
        // was delivered has to span both forms, or a:2 would show up twice.
        QTest::newRow("a candidate of the root record again as a child")
            << true << QByteArrayList{dataLine("/", record), dataLine("/callee_candidates/k2", candidate("a:2"))}
            << QStringList{} << QStringList{} << QStringList{"a:1", "a:2"};
        // k2 has no candidate member and is skipped without losing k1 from the same event.
        QTest::newRow("a list event with one non-candidate")
            << true << QByteArrayList{dataLine("/callee_candidates", QJsonObject{{"k1", candidate("a:1")}, {"k2", QJsonObject{{"x", 1}}}})}
            << QStringList{} << QStringList{} << QStringList{"a:1"};
        QTest::newRow("own candidates are not delivered")
            << true << QByteArrayList{dataLine("/caller_candidates/k1", candidate("mine"))} << QStringList{} << QStringList{} << QStringList{};
        // The second sdp differs from the first and is still dropped: the answer handler runs once
        // per listener, not once per distinct value.
        QTest::newRow("answer for the caller, once")
            << true << QByteArrayList{dataLine("/answer", QJsonObject{{"sdp", "v=0 a1"}}), dataLine("/answer", QJsonObject{{"sdp", "v=0 a2"}})}
            << QStringList{"v=0 a1"} << QStringList{} << QStringList{};
        // An answer whose sdp is empty does not reach the handler, and the status connected beside
        // it is not an end.
        QTest::newRow("root answer with an empty sdp")
            << true << QByteArrayList{dataLine("/", QJsonObject{{"answer", QJsonObject{{"sdp", ""}}}, {"status", "connected"}})}
            << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("root answer")
            << true << QByteArrayList{dataLine("/", QJsonObject{{"answer", QJsonObject{{"sdp", "v=0 r"}}}})}
            << QStringList{"v=0 r"} << QStringList{} << QStringList{};
        // The callee wrote the answer itself, so it is not reported to that side, and the
        // candidate lists swap roles.
        QTest::newRow("callee: no answer, the caller's candidates")
            << false << QByteArrayList{dataLine("/answer", QJsonObject{{"sdp", "v=0 a"}}), dataLine("/caller_candidates/k1", candidate("b:1")), dataLine("/callee_candidates/k1", candidate("mine"))}
            << QStringList{} << QStringList{} << QStringList{"b:1"};
        QTest::newRow("status busy ends, connected does not")
            << true << QByteArrayList{dataLine("/status", "connected"), dataLine("/status", "busy")}
            << QStringList{} << QStringList{"busy"} << QStringList{};
        // A patch at the root carries only the changed members, so the status has to be picked out
        // of a partial object.
        QTest::newRow("a status patch at the root")
            << true << QByteArrayList{"event: patch\ndata: {\"path\":\"/\",\"data\":{\"status\":\"declined\"}}\n\n"}
            << QStringList{} << QStringList{"declined"} << QStringList{};
        // The first event holds the record as it stands, so a listener that joins late still
        // learns that the call is over.
        QTest::newRow("a record that has already ended")
            << false << QByteArrayList{dataLine("/", ended)} << QStringList{} << QStringList{"ended"} << QStringList{};
        // The bytes ff fe are not valid UTF-8. Here the line is dropped and the stream continues,
        // unlike the inbox listener, which reconnects on undecodable bytes.
        QTest::newRow("undecodable bytes skip one line")
            << true << QByteArrayList{"data: {\"path\":\"/callee_candidates/k1\",\"data\":{\"candidate\":\"\xff\xfe\"}}\n", dataLine("/callee_candidates/k2", candidate("a:2"))}
            << QStringList{} << QStringList{} << QStringList{"a:2"};
        QTest::newRow("payloads that are not objects")
            << true << QByteArrayList{"data: [1]\n", "data: {oops\n", "data: \"x\"\n", "event: put\n", "id: 5\n"}
            << QStringList{} << QStringList{} << QStringList{};
        // The break falls inside the member name "data", so the line can be parsed only after both
        // chunks are joined. The carriage return before the newline must not spoil the JSON.
        QTest::newRow("a line over two chunks, CRLF")
            << true << QByteArrayList{"data: {\"path\":\"/callee_candidates/k1\",\"da", "ta\":{\"candidate\":\"split\"}}\r\n\r\n"}
            << QStringList{} << QStringList{} << QStringList{"split"};
    }
    void activeCallEvents()
    {
        QFETCH(bool, isCaller);
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, ended);
        QFETCH(QStringList, candidates);
        Fixture f;
        f.listen("c1", isCaller);
        QVERIFY(f.streamOpen("calls/c1"));
        for (const QByteArray &chunk : chunks) {
            f.fake.rtdb().sendRaw("calls/c1", chunk);
            // Gives the event loop a moment between chunks, so they tend to arrive as separate
            // reads instead of one.
            QTest::qWait(5);
        }
        // The marker must go into the list this side reads, the callee's for a caller and the
        // caller's for a callee, or it would be ignored like the side's own candidates.
        const QString remote = isCaller ? "/callee_candidates/zz" : "/caller_candidates/zz";
        f.fake.rtdb().sendRaw("calls/c1", dataLine(remote, candidate("marker")));
        QVERIFY(QTest::qWaitFor([&] { return f.rec.candidates.contains("marker"); }, 3000));
        // Taken out again so the rows can list just the candidates they are about.
        f.rec.candidates.removeAll("marker");
        QCOMPARE(f.rec.answers, answers);
        QCOMPARE(f.rec.ended, ended);
        QCOMPARE(f.rec.candidates, candidates);
        QVERIFY(f.listening()); // nothing above ends the stream
    }

    // Two clients through the database: offer, answer, candidates, the end.
    void callerAndCalleeThroughTheDatabase()
    {
        Fixture f;
        FirebaseRtdbService callee(f.options());
        Recorder calleeRec;
        async::waitFor(f.db->publishCallOffer("c1", "u-callee", "u-caller", "Asha", QStringLiteral("k1"), "v=0 o", "audio"));
        f.listen("c1", true);
        CallRecordListenerPtr calleeListener = callee.listenToActiveCall(
            "c1", false, [&](const QString &s) { calleeRec.answers << s; }, [&](const QString &s) { calleeRec.ended << s; },
            [&](const QJsonObject &c) { calleeRec.candidates << c.value("candidate").toString(); });
        // Both clients follow the same path, so two streams must be open before either side
        // writes.
        QVERIFY(f.streamOpen("calls/c1", 2));
        async::waitFor(f.db->sendIceCandidate("c1", "from-caller", true, 0, "0"));
        async::waitFor(callee.publishCallAnswer("c1", "u-callee", "v=0 a"));
        async::waitFor(callee.sendIceCandidate("c1", "from-callee", false, 0, "0"));
        QVERIFY(QTest::qWaitFor([&] { return f.rec.candidates.size() == 1 && calleeRec.candidates.size() == 1; }, 3000));
        // The answer was written before the callee's candidate, so once that candidate has arrived
        // on the caller's stream the answer must be there too.
        QCOMPARE(f.rec.answers, QStringList{"v=0 a"});
        QCOMPARE(f.rec.candidates, QStringList{"from-callee"});
        QCOMPARE(calleeRec.candidates, QStringList{"from-caller"});
        QVERIFY(calleeRec.answers.isEmpty());
        // The side that hangs up stops listening first; otherwise its own "ended" would come back
        // through the stream and be recorded as an end from the peer.
        calleeListener.reset();
        async::waitFor(callee.endCall("c1", "u-caller", "ended"));
        QVERIFY(QTest::qWaitFor([&] { return f.rec.ended == QStringList{"ended"}; }, 3000));
        QVERIFY(calleeRec.ended.isEmpty());
    }

    // The service's own states stay in the call API: the record changes only
    // when a client writes it (the call service polls the API for them).
    void scriptedBusyStaysInTheCallApi()
    {
        Fixture f;
        nolu::test::FakeCall call;
        call.id = QStringLiteral("c1");
        call.state = QStringLiteral("ringing");
        // The call must exist in the fake's call API before its state can be changed there.
        f.fake.state().calls.insert(call.id, call);
        async::waitFor(f.db->publishCallOffer("c1", "u-callee", "u-caller", "Asha", std::nullopt, "v=0 o", "audio"));
        f.listen("c1", true);
        QVERIFY(f.streamOpen("calls/c1"));
        QVERIFY(nolu::test::fake::setCallState(f.fake, "c1", "busy"));
        // No event is expected, so there is nothing to wait for but time.
        QTest::qWait(300);
        QVERIFY(f.rec.ended.isEmpty());
        QCOMPARE(f.fake.rtdb().get("calls/c1/status").toString(), QStringLiteral("ringing"));
        QCOMPARE(f.fake.state().calls.value("c1").state, QStringLiteral("busy"));
        // A client's end written there is seen.
        async::waitFor(f.db->endCall("c1", std::nullopt, "busy"));
        QVERIFY(QTest::qWaitFor([&] { return !f.rec.ended.isEmpty(); }, 3000));
        QCOMPARE(f.rec.ended, QStringList{"busy"});
    }

    // Ends that stop the listener without a report and without a retry.
    void activeCallGivesUp_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("401") << "401";
        QTest::newRow("server never answers") << "silence";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("cut mid-line") << "cut";
        QTest::newRow("server ends the stream") << "close";
    }
    // Ends the stream in a way chosen by the row and checks that the listener stops by itself.
    // Unlike the inbox, which keeps reconnecting, a call listener makes a single attempt.
    void activeCallGivesUp()
    {
        QFETCH(QString, how);
        Fixture f;
        if (how == "401")
            f.fake.overrideRtdb("GET", "/calls/c1", Override::json(401, QJsonObject{{"error", "Permission denied"}}));
        if (how == "silence")
            f.fake.overrideRtdb("GET", "/calls/c1", Override::silence());
        std::unique_ptr<FirebaseRtdbService> dead;
        FirebaseRtdbService *db = f.db.get();
        // This row needs a service of its own, aimed at a local port where no server is expected.
        // It lives in dead, so it stays valid until the test returns.
        if (how == "refused") {
            RtdbOptions o = f.options();
            o.baseUrl = QStringLiteral("http://127.0.0.1:9");
            dead = std::make_unique<FirebaseRtdbService>(o);
            db = dead.get();
        }
        f.listen("c1", true, db);
        if (how == "cut" || how == "close") {
            QVERIFY(f.streamOpen("calls/c1"));
            // Half of a status line. When the stream ends without the rest, the fragment must be
            // thrown away and not read as an end status.
            f.fake.rtdb().sendRaw("calls/c1", "data: {\"path\":\"/status\",\"data\":\"end");
            QTest::qWait(20);
            if (how == "cut")
                f.fake.rtdb().dropStreams();
            else
                f.fake.rtdb().closeStreams();
        }
        // For the server that never answers, the stop comes from the 400 ms connect timeout.
        QVERIFY(QTest::qWaitFor([&] { return !f.listening(); }, 3000));
        QTest::qWait(200); // several reconnect periods
        QVERIFY(f.rec.ended.isEmpty());
        QVERIFY(f.rec.answers.isEmpty());
        // At most one attempt reached the fake; in the refused row there is none, because the
        // request went elsewhere.
        QVERIFY(f.gets("/calls/c1") <= 1);
        QVERIFY(QTest::qWaitFor([&] { return db->openReplies() == 0; }, 2000));
    }

    // A handler that stops its listener ends the reading at once; listeners of
    // different owners never replace one another.
    void handlersMayStopTheListener()
    {
        Fixture f;
        int ends = 0;
        f.listener = f.db->listenToActiveCall(
            "c1", true, [](const QString &) {}, [&](const QString &) { ++ends; },
            [&](const QJsonObject &c) {
                f.rec.candidates << c.value("candidate").toString();
                // Destroys the listener while its own handler is still running, so the service
                // must not touch it after the handler returns.
                f.listener.reset(); // its owner drops it from inside its own handler
            });
        // A second owner on the same record: it goes on whatever the first does.
        QStringList otherStatuses;
        const CallRecordListenerPtr other = f.db->listenToActiveCall(
            "c1", false, [](const QString &) {}, [&](const QString &s) { otherStatuses << s; },
            [](const QJsonObject &) {});
        QVERIFY(f.streamOpen("calls/c1", 2));
        // Both events go out in one chunk, so the status may already be read when the first
        // handler drops its listener. It must then be discarded. The second owner is a callee, so
        // it ignores the candidate and sees the end.
        f.fake.rtdb().sendRaw("calls/c1", dataLine("/callee_candidates/k1", candidate("a:1")) + dataLine("/status", "ended"));
        QVERIFY(QTest::qWaitFor([&] { return otherStatuses == QStringList{"ended"}; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return !f.rec.candidates.isEmpty(); }, 3000));
        QTest::qWait(30); // and no end for the first
        QCOMPARE(f.rec.candidates, QStringList{"a:1"});
        QCOMPARE(ends, 0); // the status came after the first one stopped
        // Dropping the listener closes its own stream; the one left belongs to the second owner.
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().streamCount("calls/c1") == 1; }, 3000));
        QVERIFY(other->isListening());

        // And the end handler stopping its listener mid-chunk.
        CallRecordListenerPtr third;
        third = f.db->listenToActiveCall(
            "c3", true, [](const QString &) {}, [&](const QString &) { ++ends; third.reset(); },
            [](const QJsonObject &) {});
        QVERIFY(f.streamOpen("calls/c3"));
        // Two end statuses in one chunk: the first stops the listener, so a count of 2 would mean
        // reading went on afterwards.
        f.fake.rtdb().sendRaw("calls/c3", dataLine("/status", "ended") + dataLine("/status", "busy"));
        QVERIFY(QTest::qWaitFor([&] { return ends == 1; }, 3000));
        QTest::qWait(30);
        QCOMPARE(ends, 1);
        QVERIFY(!third);
    }

    // Every status change reaches the status handler once; ends also the end handler.
    void statusChangesAreReported()
    {
        Fixture f;
        QStringList statuses, ends;
        // The optional last handler receives status changes, whether or not they end the call.
        const CallRecordListenerPtr l = f.db->listenToActiveCall(
            "c1", false, [](const QString &) {}, [&](const QString &s) { ends << s; }, [](const QJsonObject &) {},
            [&](const QString &s) { statuses << s; });
        QVERIFY(f.streamOpen("calls/c1"));
        // Four events carry three distinct changes: the record already says ringing, so the
        // ringing that follows is no change and is not reported.
        f.fake.rtdb().sendRaw("calls/c1", dataLine("/", ringingRecord("c1", "u-callee", 1)) + dataLine("/status", "ringing")
                                              + dataLine("/status", "connected") + dataLine("/status", "ended"));
        QVERIFY(QTest::qWaitFor([&] { return statuses.size() == 3; }, 3000));
        QTest::qWait(30);
        QCOMPARE(statuses, (QStringList{"ringing", "connected", "ended"}));
        QCOMPARE(ends, QStringList{"ended"});
    }

    // ---- the inbox listener ----

    void inboxRings_data()
    {
        QTest::addColumn<QJsonValue>("record");
        QTest::addColumn<bool>("rings");
        // Taken once when the rows are built, so time spent on earlier rows adds to a record's
        // age. A row that must still ring needs some room for that.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QJsonObject connected = ringingRecord("c1", "me", now);
        connected.insert("status", "connected");
        QJsonObject noId = ringingRecord("c1", "me", now);
        noId.remove("callId");
        QJsonObject noTime = ringingRecord("c1", "me", now);
        noTime.remove("createdAt");
        QTest::newRow("ringing, fresh, mine") << QJsonValue(ringingRecord("c1", "me", now)) << true;
        QTest::newRow("29 s old") << QJsonValue(ringingRecord("c1", "me", now - 29000)) << true;
        // Together with the row above this places the age limit between 29 and 31 seconds.
        QTest::newRow("31 s old") << QJsonValue(ringingRecord("c1", "me", now - 31000)) << false;
        QTest::newRow("connected") << QJsonValue(connected) << false;
        QTest::newRow("no callId") << QJsonValue(noId) << false;
        QTest::newRow("no createdAt") << QJsonValue(noTime) << false;
        // A record in this user's inbox that names a different callee must not ring.
        QTest::newRow("someone else's callee id") << QJsonValue(ringingRecord("c1", "other", now)) << false;
        QTest::newRow("not an object") << QJsonValue("ringing") << false;
    }
    void inboxRings()
    {
        QFETCH(QJsonValue, record);
        QFETCH(bool, rings);
        Fixture f;
        // Stored before listening starts, so it arrives as the first content of the stream.
        f.fake.rtdb().put("user_calls/me", record);
        f.db->listenToIncomingCalls("me", [&](const QJsonObject &r) { f.rec.records << r; });
        QVERIFY(f.streamOpen("user_calls/me"));
        // A replacement by a newer ringing call rings (again).
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        f.fake.rtdb().put("user_calls/me", ringingRecord("c2", "me", now));
        QVERIFY(QTest::qWaitFor([&] { return !f.rec.records.isEmpty() && f.rec.records.last().value("callId") == "c2"; }, 3000));
        // The c2 call rings in both cases and shows the first record has been handled. That makes
        // two rings when the row's record rings, and one otherwise.
        QCOMPARE(f.rec.records.size(), rings ? 2 : 1);
        if (rings)
            QCOMPARE(f.rec.records.first(), record.toObject());
        // Partial changes and removal ring nothing.
        f.fake.rtdb().patch("user_calls/me", QJsonObject{{"status", "ringing"}});
        f.fake.rtdb().remove("user_calls/me");
        // A fresh call after the patch and the removal: once c3 has rung, both earlier events were
        // read, and the total may have grown by one only.
        f.fake.rtdb().put("user_calls/me", ringingRecord("c3", "me", now));
        QVERIFY(QTest::qWaitFor([&] { return f.rec.records.last().value("callId") == "c3"; }, 3000));
        QCOMPARE(f.rec.records.size(), rings ? 3 : 2);
    }

    void inboxReconnects_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("401") << "401";
        QTest::newRow("stream ends") << "close";
        QTest::newRow("connection cut") << "drop";
        QTest::newRow("undecodable bytes") << "utf8";
        QTest::newRow("server never answers") << "silence";
    }
    // Breaks the inbox stream in the way the row names and expects a new attempt after the
    // reconnect delay, until listening is stopped.
    void inboxReconnects()
    {
        QFETCH(QString, how);
        Fixture f;
        f.fake.rtdb().put("user_calls/me", ringingRecord("c1", "me", QDateTime::currentMSecsSinceEpoch()));
        if (how == "401")
            f.fake.overrideRtdb("GET", "/user_calls/me", Override::json(401, QJsonObject{{"error", "Permission denied"}}));
        if (how == "silence")
            f.fake.overrideRtdb("GET", "/user_calls/me", Override::silence().once());
        f.db->listenToIncomingCalls("me", [&](const QJsonObject &r) { f.rec.records << r; });
        if (how == "close" || how == "drop" || how == "utf8") {
            // Waits for the first ring, so that the break hits a stream that is open and has
            // already delivered.
            QVERIFY(QTest::qWaitFor([&] { return f.rec.records.size() == 1; }, 3000));
            if (how == "close")
                f.fake.rtdb().closeStreams();
            else if (how == "drop")
                f.fake.rtdb().dropStreams();
            else
                f.fake.rtdb().sendRaw("user_calls/me", "data: \xc3\x28\n");
        }
        // Every period a new attempt while wanted (a stream that works stays open).
        const int wanted = how == "401" ? 4 : 2;
        QVERIFY(QTest::qWaitFor([&] { return f.gets("/user_calls/me") >= wanted; }, 5000));
        if (how != "401") {
            QVERIFY(f.streamOpen("user_calls/me"));
            // A new stream starts with the current inbox record, so the same call rings again.
            // After the silent server there is one ring, since the first attempt delivered
            // nothing.
            QVERIFY(QTest::qWaitFor([&] { return f.rec.records.size() >= (how == "silence" ? 1 : 2); }, 3000));
        }
        f.db->stopListeningIncomingCalls();
        // Stopping must also cancel a retry that is already scheduled, or the listener would come
        // back by itself.
        QVERIFY(!f.db->isReconnectScheduled());
        const int after = f.gets("/user_calls/me");
        // About four reconnect delays; a retry that survived the stop would raise the count.
        QTest::qWait(250);
        QCOMPARE(f.gets("/user_calls/me"), after);
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().streamCount() == 0; }, 3000));
        QVERIFY(f.noReplies());
    }

    void oneInboxStreamPerUser()
    {
        Fixture f;
        int first = 0, second = 0;
        // An empty user id has no inbox path, so the call is ignored and no stream is opened.
        f.db->listenToIncomingCalls("", [&](const QJsonObject &) {});
        QVERIFY(!f.db->isListeningIncoming());
        f.db->listenToIncomingCalls("me", [&](const QJsonObject &) { ++first; });
        f.db->listenToIncomingCalls("me", [&](const QJsonObject &) { ++second; });
        QVERIFY(f.streamOpen("user_calls/me"));
        // Leaves time for a second request that the repeated registration might have caused.
        QTest::qWait(50);
        QCOMPARE(f.gets("/user_calls/me"), 1);
        f.fake.rtdb().put("user_calls/me", ringingRecord("c1", "me", QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(QTest::qWaitFor([&] { return first == 1; }, 3000));
        QCOMPARE(second, 0); // the first registration stays

        // A different user replaces the current one: the old stream closes and its handler is no
        // longer in use.
        f.db->listenToIncomingCalls("you", [&](const QJsonObject &) { ++second; });
        QVERIFY(f.streamOpen("user_calls/you"));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().streamCount("user_calls/me") == 0; }, 3000));
        QCOMPARE(f.db->incomingUserId(), QStringLiteral("you"));
        f.db->stopListeningIncomingCalls();
        f.db->stopListeningIncomingCalls(); // safe twice
        QVERIFY(f.noReplies());
    }
};

// Runs the slots with a QCoreApplication, which gives the network code an event loop without
// needing a display. The moc file is included because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestRtdbSignalling)
#include "tst_rtdbsignalling.moc"
