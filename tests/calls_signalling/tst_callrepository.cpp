/*
 * Tests CallRepository over HTTP against a fake service in the same process, in two ways. Table
 * tests override a route with a fixed answer and check either the request the service received or
 * what the repository makes of that answer. Scenario tests leave the routes alone and let two
 * users work on one call held in the service's state. A Fixture built anew in each test function
 * ties service, users, clients and repositories together. The user a request counts for follows
 * the token saved last, so scenario tests call as() before they switch sides.
 */
#include "api/ApiTestEnv.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeCalls.h"
#include "fake/FakeService.h"
#include "features/calls/data/CallRepository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace nolu;
using nolu::test::FakeService;
using nolu::test::Override;

// Lets an Override travel through a test table as a column and come back out through QFETCH. The
// macro has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(nolu::test::Override)

namespace {
// Splices the data text in unparsed, so a row can put a list, a text or null where an object is
// expected. For example, "null" gives {"success":true,"message":"OK","data":null}.
QByteArray envelope(const QByteArray &dataJson)
{
    return R"({"success":true,"message":"OK","data":)" + dataJson + "}";
}

// The status is 200 and the envelope reports success, so whatever a row provokes with it comes
// from the kind of data alone. Failing requests are built separately with Override::json(500, ...)
// or Override::drop().
Override answerData(const QByteArray &dataJson)
{
    return Override::raw(200, envelope(dataJson), "application/json");
}
} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot once per row.
// The values streamed into a row must follow the order of the addColumn calls, and QFETCH finds
// them by column name and exact type.
class TestCallRepository : public QObject {
    Q_OBJECT

    // Two signed-in users, each with an own client and repository.
    struct Fixture {
        // Members are destroyed in reverse order of declaration: repositories first, then the
        // clients they were built on, then the environment, and the service last. Keep this order
        // when adding members.
        FakeService fake;
        std::unique_ptr<nolu::test::ApiTestEnv> env;
        nolu::test::Account asha, ben;
        std::unique_ptr<ApiClient> ashaClient, benClient;
        std::unique_ptr<CallRepository> repo, benRepo;

        Fixture()
        {
            // A QVERIFY would only return from the constructor and let the test run on with a
            // half-built fixture, so a failed start ends the whole process.
            if (!fake.start())
                qFatal("fake service did not start");
            // Built from the origin of the started service and before the first token is saved by
            // clientFor() below.
            env = std::make_unique<nolu::test::ApiTestEnv>(fake.origin());
            asha = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
            ben = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
            // Each clientFor() call saves its token, so Ben's is the one saved last when the
            // constructor ends. A test that depends on who is calling must therefore call as()
            // first, even for Asha.
            ashaClient = clientFor(asha.token);
            benClient = clientFor(ben.token);
            repo = std::make_unique<CallRepository>(*ashaClient);
            benRepo = std::make_unique<CallRepository>(*benClient);
        }
        std::unique_ptr<ApiClient> clientFor(const QString &token)
        {
            // A storage of its own per user: the token is read before every request.
            async::waitFor(TokenStorage().saveToken(token));
            ApiClientOptions options;
            options.baseUrl = fake.baseUrl();
            auto client = std::make_unique<ApiClient>(TokenStorage(), options);
            return client;
        }
        QByteArray lastBody(const QByteArray &method, const QString &path)
        {
            const auto r = fake.lastRequest(method, path);
            return r ? r->body : QByteArray("<none>");
        }
    };

    // One repository per user needs the token per request: swap it in.
    static void as(const QString &token) { async::waitFor(TokenStorage().saveToken(token)); }

private Q_SLOTS:
    // Each request's method, path and body text, member order included.
    void requestBodies_data()
    {
        // op selects the repository call in requestBodies(); the other three columns describe the
        // request expected from it. Bodies are compared as bytes, so spacing and key order in the
        // literals matter.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("initiate, five keys") << "initiate" << QByteArray("POST") << "/calls/initiate"
                                             << QByteArray(R"({"id":"c1","call_id":"c1","callee_id":"u2","type":"video","sdp_offer":"v=0 o"})");
        // The conversation id is an optional argument: without one the key is left out, as in the
        // row before, and with one it comes after the sdp_offer.
        QTest::newRow("initiate with conversation last") << "initiateConv" << QByteArray("POST") << "/calls/initiate"
                                                         << QByteArray(R"({"id":"c1","call_id":"c1","callee_id":"u2","type":"audio","sdp_offer":"v=0 o","conversation_id":"k9"})");
        QTest::newRow("answer") << "answer" << QByteArray("POST") << "/calls/c1/answer"
                                << QByteArray(R"({"sdp_answer":"v=0 a"})");
        // A duration of 0 counts as "not given" and its key is dropped, while 42 in the next row
        // is sent as a number.
        QTest::newRow("state, duration 0") << "state0" << QByteArray("PATCH") << "/calls/c1/state"
                                           << QByteArray(R"({"state":"ended"})");
        QTest::newRow("state, duration 42") << "state42" << QByteArray("PATCH") << "/calls/c1/state"
                                            << QByteArray(R"({"state":"ended","duration_seconds":42})");
        QTest::newRow("ice") << "ice" << QByteArray("POST") << "/calls/c1/ice"
                             << QByteArray(R"({"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host","sdp_mid":"0","sdp_m_line_index":1})");
        // A missing mid is written as an explicit null, unlike a missing conversation id, whose
        // key is left out.
        QTest::newRow("ice without mid") << "iceNoMid" << QByteArray("POST") << "/calls/c1/ice"
                                         << QByteArray(R"({"candidate":"c","sdp_mid":null,"sdp_m_line_index":0})");
        // The one id passed in goes out twice, as id and as call_id, just as for a call between
        // two users.
        QTest::newRow("group initiate") << "group" << QByteArray("POST") << "/calls/group/initiate"
                                        << QByteArray(R"({"id":"g1","call_id":"g1","conversation_id":"k9","type":"video"})");
        QTest::newRow("group join") << "join" << QByteArray("POST") << "/calls/group/g1/join"
                                    << QByteArray(R"({"is_muted":true,"is_video_on":false})");
        QTest::newRow("group leave, no body") << "leave" << QByteArray("POST") << "/calls/group/g1/leave" << QByteArray();
        // The path column holds no query string; the since value is checked apart from it at the
        // end of requestBodies().
        QTest::newRow("ice since") << "iceSince" << QByteArray("GET") << "/calls/c1/ice" << QByteArray();
        // The id passed in is "a/../b". Its slashes must arrive as %2F, since left as they are
        // they would split the id into segments and ".." could lead to another path.
        QTest::newRow("id is one path segment") << "oddId" << QByteArray("GET") << "/calls/a%2F..%2Fb" << QByteArray();
    }
    void requestBodies()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        Fixture f;
        // With fixed answers the ids c1, u2 and g1 need not exist in the service. The calls below
        // have no try block, so the answer must be one that no operation throws on, and null data
        // is such an answer.
        f.fake.overrideRtdb("*", QStringLiteral("/*"), Override::json(500, QJsonObject{}));
        f.fake.overrideRoute("*", QStringLiteral("/calls/*"), answerData("null"));
        CallRepository &r = *f.repo;
        const QString c1 = QStringLiteral("c1");
        // A row whose op matches no branch sends nothing, and then fails below because no request
        // is found. The new Fixture per row keeps a request of an earlier row from being found
        // instead.
        if (op == "initiate")
            async::waitFor(r.initiateCall(c1, "u2", std::nullopt, "v=0 o", "video"));
        else if (op == "initiateConv")
            async::waitFor(r.initiateCall(c1, "u2", QStringLiteral("k9"), "v=0 o", "audio"));
        else if (op == "answer")
            async::waitFor(r.answerCall(c1, "v=0 a"));
        else if (op == "state0")
            async::waitFor(r.updateState(c1, "ended", 0));
        else if (op == "state42")
            async::waitFor(r.updateState(c1, "ended", 42));
        else if (op == "ice")
            async::waitFor(r.addIceCandidate(c1, "candidate:1 1 udp 1 127.0.0.1 9 typ host", 1, QStringLiteral("0")));
        else if (op == "iceNoMid")
            async::waitFor(r.addIceCandidate(c1, "c", 0, std::nullopt));
        else if (op == "group")
            async::waitFor(r.initiateGroupCall("g1", "k9", "video"));
        else if (op == "join")
            async::waitFor(r.joinGroupCall("g1", true, false));
        else if (op == "leave")
            async::waitFor(r.leaveGroupCall("g1"));
        else if (op == "iceSince")
            async::waitFor(r.getIceCandidates(c1, 3));
        else if (op == "oddId")
            async::waitFor(r.getCall("a/../b"));
        // Method and path are checked by this lookup itself: a request sent elsewhere gives an
        // empty result. That is why the QVERIFY2 has to come before sent is dereferenced.
        const auto sent = f.fake.lastRequest(method, path);
        QVERIFY2(sent, qPrintable(path));
        QCOMPARE(sent->body, body);
        if (op == "iceSince")
            QCOMPARE(sent->queryValue(QStringLiteral("since")), QStringLiteral("3"));
    }

    // What each operation gives when the request fails or "data" has the wrong kind.
    void failures_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<Override>("answer");
        // "done" stands for a call that returned without throwing, and for initiate and group also
        // for an empty object as the result.
        QTest::addColumn<QString>("expected"); // "throws", "null", "empty", "done"
        // down is an answer that arrives and reports failure, drop is the case where no answer
        // arrives. Both have to end the same way for an operation.
        const Override down = Override::json(500, FakeService::failBody(QStringLiteral("down")));
        const Override drop = Override::drop();
        const Override list = answerData("[1,2]");
        const Override text = answerData(R"("x")");
        // Starting a call must not fail silently, so a 500 and data of the wrong kind both throw.
        // Null data is accepted and read as an empty object.
        for (const char *op : {"initiate", "group"}) {
            QTest::addRow("%s, 500", op) << op << down << "throws";
            QTest::addRow("%s, data a list", op) << op << list << "throws";
            QTest::addRow("%s, data null gives {}", op) << op << answerData("null") << "done";
        }
        // These three return no value, so an exception is the only way for the caller to learn
        // that the request failed.
        for (const char *op : {"answer", "state", "ice"}) {
            QTest::addRow("%s, 500", op) << op << down << "throws";
            QTest::addRow("%s, no connection", op) << op << drop << "throws";
        }
        // From here on failures are not thrown. Lookups and joins give null, lists come back
        // empty, and the caller cannot tell a failed request from an answer with nothing in it.
        QTest::newRow("getCall, 500") << "getCall" << down << "null";
        QTest::newRow("getCall, data null") << "getCall" << answerData("null") << "null";
        QTest::newRow("getCall, data a list") << "getCall" << list << "null";
        QTest::newRow("getCall, data a text") << "getCall" << text << "null";
        QTest::newRow("candidates, 500") << "candidates" << down << "empty";
        QTest::newRow("candidates, data null") << "candidates" << answerData("null") << "empty";
        QTest::newRow("candidates, not a list") << "candidates" << answerData(R"({"candidates":{"a":1}})") << "empty";
        // One bad entry discards the whole list: the objects "a" and "c" are not returned without
        // "b", the result is empty. The ice_servers row below asks the same of the servers.
        QTest::newRow("candidates, one entry not an object") << "candidates"
                                                             << answerData(R"({"candidates":[{"candidate":"a"},"b",{"candidate":"c"}]})") << "empty";
        QTest::newRow("servers, no connection") << "servers" << drop << "empty";
        QTest::newRow("servers, entry not an object") << "servers" << answerData(R"({"ice_servers":[{"urls":"stun:x"},3]})") << "empty";
        QTest::newRow("join, 500") << "join" << down << "null";
        QTest::newRow("join, data a list") << "join" << list << "null";
        // Leaving completes normally even when the service cannot be reached, in contrast to
        // answer, state and ice above.
        QTest::newRow("leave, no connection") << "leave" << drop << "done";
        QTest::newRow("leave, 500") << "leave" << down << "done";
        QTest::newRow("groupCall, 500") << "groupCall" << down << "null";
        QTest::newRow("groupCall, data a list") << "groupCall" << list << "null";
        // A call member of the wrong kind gives null. Only a null member makes the reader fall
        // back to data itself, as groupCallReading_data() shows.
        QTest::newRow("groupCall, call not an object") << "groupCall" << answerData(R"({"call":"g1"})") << "null";
        QTest::newRow("active, 500") << "active" << down << "null";
        QTest::newRow("active, none running") << "active" << answerData(R"({"active_call":null})") << "null";
        QTest::newRow("active, not an object") << "active" << answerData(R"({"active_call":[1]})") << "null";
        QTest::newRow("active, data a text") << "active" << text << "null";
    }
    void failures()
    {
        QFETCH(QString, op);
        QFETCH(Override, answer);
        QFETCH(QString, expected);
        Fixture f;
        f.fake.overrideRoute("*", QStringLiteral("/calls/*"), answer);
        CallRepository &r = *f.repo;
        // Stays empty if op matches no branch, which equals none of the expected words and so
        // fails the row.
        QString got;
        try {
            // "object", and "model" or "list" further down, are expected by no row. They are there
            // so that a wrong result shows up by name in the failure message.
            if (op == "initiate")
                got = async::waitFor(r.initiateCall("c1", f.ben.id, std::nullopt, "v=0", "audio")).isEmpty() ? "done" : "object";
            else if (op == "group")
                got = async::waitFor(r.initiateGroupCall("g1", "k1", "audio")).isEmpty() ? "done" : "object";
            else if (op == "answer") {
                async::waitFor(r.answerCall("c1", "v=0"));
                got = "done";
            } else if (op == "state") {
                async::waitFor(r.updateState("c1", "ended"));
                got = "done";
            } else if (op == "ice") {
                async::waitFor(r.addIceCandidate("c1", "c", 0, QStringLiteral("0")));
                got = "done";
            } else if (op == "getCall")
                got = async::waitFor(r.getCall("c1")) ? "model" : "null";
            else if (op == "candidates")
                got = async::waitFor(r.getIceCandidates("c1", 0)).isEmpty() ? "empty" : "list";
            else if (op == "servers")
                got = async::waitFor(r.getIceServers()).isEmpty() ? "empty" : "list";
            else if (op == "join")
                got = async::waitFor(r.joinGroupCall("g1", false, true)) ? "object" : "null";
            else if (op == "leave") {
                async::waitFor(r.leaveGroupCall("g1"));
                got = "done";
            } else if (op == "groupCall")
                got = async::waitFor(r.getGroupCall("g1")) ? "object" : "null";
            else if (op == "active")
                got = async::waitFor(r.getActiveGroupCall("k1")) ? "object" : "null";
        } catch (...) {
            // Takes an exception of whatever type, so the table fixes that an operation throws but
            // not what it throws.
            got = "throws";
        }
        QCOMPARE(got, expected);
    }

    void callModelReading_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("sdpAnswer");
        // The first row has a state at both levels, "busy" inside call and "ringing" outside, and
        // the inner one must win. The remaining rows have no call member, so data itself is read.
        QTest::addColumn<qint64>("duration"); // -1: absent
        // clang-format off: one case a line
        QTest::newRow("inner call object") << QByteArray(R"({"call":{"state":"busy"},"state":"ringing"})") << "busy"
                                           << "" << qint64(-1);
        // A missing state reads as "initiating", so the model has a state even when the service
        // sent none.
        QTest::newRow("no state") << QByteArray(R"({"sdp_answer":"v=0 a"})") << "initiating"
                                  << "v=0 a" << qint64(-1);
        QTest::newRow("duration as text") << QByteArray(R"({"state":"ended","duration_seconds":"42"})") << "ended"
                                          << "" << qint64(42);
        // A fraction is not rounded or cut to 12; the duration counts as absent. The text "42" in
        // the row before is accepted, since it holds a whole number.
        QTest::newRow("duration not whole") << QByteArray(R"({"state":"ended","duration_seconds":12.5})") << "ended"
                                            << "" << qint64(-1);
        // An explicit null is treated like a missing key, including the default for state.
        QTest::newRow("null members absent") << QByteArray(R"({"state":null,"sdp_answer":null,"duration_seconds":null})") << "initiating"
                                             << "" << qint64(-1);
        // clang-format on
    }
    void callModelReading()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, state);
        QFETCH(QString, sdpAnswer);
        QFETCH(qint64, duration);
        Fixture f;
        f.fake.overrideRoute("GET", QStringLiteral("/calls/c1"), answerData(data));
        const auto model = async::waitFor(f.repo->getCall("c1"));
        QVERIFY(model);
        QCOMPARE(model->state, state);
        QCOMPARE(model->sdpAnswer.value_or(QString()), sdpAnswer);
        // The comparison above cannot tell an absent answer from an empty one, because value_or
        // turns both into "". This one requires that no value is set when the row expects "".
        QCOMPARE(model->sdpAnswer.has_value(), !sdpAnswer.isEmpty());
        QCOMPARE(model->durationSeconds.value_or(-1), duration);
    }

    // A placed call as the service keeps it, read back by both sides; each
    // side reads only the other's candidates, "since" counting what it read.
    void callRoundTripAgainstTheService()
    {
        Fixture f;
        as(f.asha.token);
        const QJsonObject placed = async::waitFor(f.repo->initiateCall("call-1", f.ben.id, std::nullopt, "v=0 offer", "video"));
        QCOMPARE(placed.value("call_id").toString(), QStringLiteral("call-1"));
        // Placing the call also notifies the callee: the newest event recorded for Ben is the
        // incoming call.
        QCOMPARE(f.fake.events(f.ben.id).last().type, QStringLiteral("incoming_call"));

        // Token and repository are switched together. The token is read before every request, so
        // changing only the repository would still send the request as Asha.
        as(f.ben.token);
        auto seen = async::waitFor(f.benRepo->getCall("call-1"));
        QVERIFY(seen);
        // initiateCall() sends no caller, so the id and the display name found here were filled in
        // by the service.
        QCOMPARE(seen->callerId.value_or(QString()), f.asha.id);
        QCOMPARE(seen->callerName.value_or(QString()), QStringLiteral("Asha"));
        QCOMPARE(seen->sdpOffer.value_or(QString()), QStringLiteral("v=0 offer"));
        QCOMPARE(seen->type.value_or(QString()), QStringLiteral("video"));
        QVERIFY(!seen->answeredAt);
        async::waitFor(f.benRepo->answerCall("call-1", "v=0 answer"));
        async::waitFor(f.benRepo->addIceCandidate("call-1", "ben-1", 0, QStringLiteral("0")));

        as(f.asha.token);
        async::waitFor(f.repo->addIceCandidate("call-1", "asha-1", 0, QStringLiteral("0")));
        async::waitFor(f.repo->addIceCandidate("call-1", "asha-2", 1, QStringLiteral("1")));
        const auto model = async::waitFor(f.repo->getCall("call-1"));
        // Nobody has called updateState() yet; Ben's answerCall() alone moved the call to
        // "connected" and set answeredAt.
        QCOMPARE(model->state, QStringLiteral("connected"));
        QCOMPARE(model->sdpAnswer.value_or(QString()), QStringLiteral("v=0 answer"));
        QVERIFY(model->answeredAt);
        // Three candidates are stored by now, one from Ben and two from Asha. Asha gets only
        // ben-1, and with since 1 she has read it already, so the next request gives an empty
        // list.
        const auto forAsha = async::waitFor(f.repo->getIceCandidates("call-1", 0));
        QCOMPARE(forAsha.size(), 1);
        QCOMPARE(forAsha[0].value("candidate").toString(), QStringLiteral("ben-1"));
        QVERIFY(async::waitFor(f.repo->getIceCandidates("call-1", 1)).isEmpty());

        as(f.ben.token);
        // since counts within the other side's candidates: of asha-1 and asha-2 the first is
        // skipped and asha-2 is left. Counted over all three in the order sent, 1 would leave two
        // entries.
        const auto forBen = async::waitFor(f.benRepo->getIceCandidates("call-1", 1));
        QCOMPARE(forBen.size(), 1);
        QCOMPARE(forBen[0].value("candidate").toString(), QStringLiteral("asha-2"));
        QCOMPARE(forBen[0].value("sdp_m_line_index").toInt(), 1);

        // Ben ends the call and Asha reads it back, which shows that state and duration belong to
        // the shared call and not to the side that reported them.
        async::waitFor(f.benRepo->updateState("call-1", "ended", 42));
        as(f.asha.token);
        const auto ended = async::waitFor(f.repo->getCall("call-1"));
        QCOMPARE(ended->state, QStringLiteral("ended"));
        QCOMPARE(ended->durationSeconds.value_or(0), 42);
        QVERIFY(ended->endedAt);
        // Someone else's call is not found.
        auto carl = f.fake.addUser({.username = QStringLiteral("carl")});
        // The repository made for Asha now asks with Carl's token, and gets null for a call that
        // it read a moment ago.
        as(carl.token);
        QVERIFY(!async::waitFor(f.repo->getCall("call-1")));
    }

    // The service's own answers the caller reacts to.
    void scriptedOutcomes_data()
    {
        QTest::addColumn<QString>("state");
        // Delay handed to the script. With 80 the call can be seen in another state first, which
        // is why scriptedOutcomes() polls for the result.
        QTest::addColumn<int>("afterMs");
        QTest::newRow("busy at once") << "busy" << 0;
        QTest::newRow("missed later") << "missed" << 80;
        QTest::newRow("ended") << "ended" << 0;
    }
    void scriptedOutcomes()
    {
        QFETCH(QString, state);
        QFETCH(int, afterMs);
        Fixture f;
        as(f.asha.token);
        // Has to come before initiateCall(), because the script applies to the next call placed to
        // Ben.
        nolu::test::fake::scriptNextCall(f.fake, f.ben.id, state, afterMs);
        async::waitFor(f.repo->initiateCall("call-s", f.ben.id, std::nullopt, "v=0", "audio"));
        QString seen;
        // Asks again until the scripted state shows or 3000 ms have passed. A null model gives an
        // empty text, which matches no state, so polling goes on.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto m = async::waitFor(f.repo->getCall("call-s"));
                seen = m ? m->state : QString();
                return seen == state;
            },
            3000));
        // A late report from a client does not bring the call back.
        async::waitFor(f.repo->updateState("call-s", "connecting"));
        // The scripted states are final: after the "connecting" report the call must still read
        // "busy", "missed" or "ended".
        QCOMPARE(async::waitFor(f.repo->getCall("call-s"))->state, state);
        // The script was for one call.
        async::waitFor(f.repo->initiateCall("call-t", f.ben.id, std::nullopt, "v=0", "audio"));
        // Registered a moment later, and nothing scripted happens to it.
        QTRY_COMPARE_WITH_TIMEOUT(async::waitFor(f.repo->getCall("call-t"))->state, QStringLiteral("ringing"), 3000);
        // Waits past the moment when a script still in force would act on the second call: 80 + 50
        // = 130 ms for "missed", 50 ms for the others. Without it the check below could pass too
        // early.
        QTest::qWait(afterMs + 50);
        QCOMPARE(async::waitFor(f.repo->getCall("call-t"))->state, QStringLiteral("ringing"));
    }

    void iceServersAreCopied()
    {
        Fixture f;
        // The two entries differ on purpose: urls is a plain text in the first and an array in the
        // second, and only the second has credentials.
        f.fake.state().iceServers = QJsonArray{
            QJsonObject{{"urls", "stun:stun.example:3478"}},
            QJsonObject{{"urls", QJsonArray{"turn:turn.example:3478"}}, {"username", "u"}, {"credential", "secret"}}};
        const auto servers = async::waitFor(f.repo->getIceServers());
        QCOMPARE(servers.size(), 2);
        QCOMPARE(servers[1].value("credential").toString(), QStringLiteral("secret"));
        // The array must come through as an array, not flattened to a text; members the repository
        // does not interpret reach the caller as sent.
        QVERIFY(servers[1].value("urls").isArray());
    }

    void groupCallReading_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("id"); // empty: null
        QTest::newRow("data itself") << QByteArray(R"({"id":"g1","state":"active"})") << "g1";
        // With both present the inner call wins, so the id is "g2" and not "outer".
        QTest::newRow("inner call") << QByteArray(R"({"id":"outer","call":{"id":"g2"}})") << "g2";
        QTest::newRow("call null: data itself") << QByteArray(R"({"id":"g3","call":null})") << "g3";
    }
    void groupCallReading()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, id);
        Fixture f;
        f.fake.overrideRoute("GET", QStringLiteral("/calls/group/g1"), answerData(data));
        const auto call = async::waitFor(f.repo->getGroupCall("g1"));
        QVERIFY(call);
        QCOMPARE(call->value("id").toString(), id);
    }

    // Start, join, the participants, leave, the running call per conversation.
    void groupCallAgainstTheService()
    {
        Fixture f;
        // Put straight into the service's state, as the repository has no operation to create a
        // conversation. The members need the ids of Asha and Ben, so the fixture must exist first.
        nolu::test::FakeConversation group;
        group.id = QStringLiteral("k-group");
        group.type = QStringLiteral("group");
        group.members = {f.asha.id, f.ben.id};
        f.fake.state().conversations.insert(group.id, group);

        as(f.asha.token);
        QVERIFY(!async::waitFor(f.repo->getActiveGroupCall(group.id)));
        const QJsonObject started = async::waitFor(f.repo->initiateGroupCall("g-1", group.id, "video"));
        // A started group call comes back nested under "call", while initiateCall() gives an
        // object with call_id at its top level.
        QCOMPARE(started.value("call").toObject().value("id").toString(), QStringLiteral("g-1"));

        as(f.ben.token);
        const auto active = async::waitFor(f.benRepo->getActiveGroupCall(group.id));
        QVERIFY(active);
        // getActiveGroupCall() has already taken the object out of active_call, so the id is read
        // directly.
        QCOMPARE(active->value("id").toString(), QStringLiteral("g-1"));
        const auto joined = async::waitFor(f.benRepo->joinGroupCall("g-1", true, false));
        QVERIFY(joined);
        const QJsonArray participants = joined->value("participants").toArray();
        // Asha is counted without having joined: starting the call made her the first participant,
        // and Ben follows at index 1.
        QCOMPARE(participants.size(), 2);
        QCOMPARE(participants[1].toObject().value("user_id").toString(), f.ben.id);
        // The flag is sent as true but comes back as the number 1. toInt() gives 0 for a JSON
        // bool, so this passes only for a number.
        QCOMPARE(participants[1].toObject().value("is_muted").toInt(), 1);
        QCOMPARE(participants[1].toObject().value("is_video_on").toInt(), 0);

        async::waitFor(f.benRepo->leaveGroupCall("g-1"));
        as(f.asha.token);
        // Ben's leaving removes him but keeps the call going with Asha as the one participant
        // left.
        QCOMPARE(async::waitFor(f.repo->getGroupCall("g-1"))->value("participants").toArray().size(), 1);
        async::waitFor(f.repo->leaveGroupCall("g-1"));
        // When the last participant leaves, the service ends the call. It can still be read by id,
        // but no longer counts as the conversation's active call.
        QCOMPARE(async::waitFor(f.repo->getGroupCall("g-1"))->value("state").toString(), QStringLiteral("ended"));
        QVERIFY(!async::waitFor(f.repo->getActiveGroupCall(group.id)));
        // Not a member: nothing to see, nothing to join.
        auto carl = f.fake.addUser({.username = QStringLiteral("carl")});
        // Carl is not in the conversation, so both requests give null; joinGroupCall() does not
        // throw here either.
        as(carl.token);
        QVERIFY(!async::waitFor(f.repo->getGroupCall("g-1")));
        QVERIFY(!async::waitFor(f.repo->joinGroupCall("g-1", false, false)));
    }
};

// Runs the tests on a QCoreApplication, which gives the event loop without needing a display. The
// moc include below is required because a Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestCallRepository)
#include "tst_callrepository.moc"
