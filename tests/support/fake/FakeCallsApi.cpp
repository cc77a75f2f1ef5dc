// Calls: one-to-one calls with their answer, states and ICE candidates (each
// side reads only the other side's), the ICE-server list, and group calls
// with their participants. A placed call rings the callee through the event
// "incoming_call"; scripted outcomes ("busy", "missed", ...) stand in for the
// callee's service-side answers.

#include "fake/FakeCalls.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimer>

namespace nolu::test::fake {

namespace {
// Writes UTC with milliseconds, so 0 becomes "1970-01-01T00:00:00.000Z". For a time that may still
// be unset, go through timeOrNull, or the epoch would pass for a real moment.
QString iso(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// An empty text goes out as JSON null, so a reader of the reply can't tell "never set" from "set
// to nothing".
QJsonValue textOrNull(const QString &s)
{
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

// The call's times use 0 for "has not happened yet"; this turns that 0 into null instead of a date
// in 1970.
QJsonValue timeOrNull(qint64 ms)
{
    return ms > 0 ? QJsonValue(iso(ms)) : QJsonValue(QJsonValue::Null);
}

// The states a call does not leave through the routes. The answer route refuses such a call, the
// state route leaves it unchanged, and endCall writes its record only on the first step into one
// of them. A new ending state has to be added here, or setCallState would store it without a time
// or a record.
bool isFinal(const QString &state)
{
    static const QStringList finals{"ended", "declined", "busy", "missed", "cancelled"};
    return finals.contains(state);
}

// Names and avatars are looked up at the time of the reply, not kept in the call, and turn into
// null when the user is not found. The same id goes out under both "id" and "call_id".
QJsonObject callJson(FakeService &s, const FakeCall &c)
{
    const FakeUser *caller = s.user(c.callerId);
    const FakeUser *callee = s.user(c.calleeId);
    QJsonObject o;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("call_id"), c.id);
    o.insert(QStringLiteral("caller_id"), c.callerId);
    o.insert(QStringLiteral("callee_id"), c.calleeId);
    o.insert(QStringLiteral("conversation_id"), textOrNull(c.conversationId));
    o.insert(QStringLiteral("type"), c.type);
    // A call being registered may carry no state yet.
    if (!c.state.isEmpty())
        o.insert(QStringLiteral("state"), c.state);
    o.insert(QStringLiteral("caller_name"), caller ? QJsonValue(caller->displayName) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("caller_avatar"), caller ? textOrNull(caller->profilePhoto) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("callee_name"), callee ? QJsonValue(callee->displayName) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("callee_avatar"), callee ? textOrNull(callee->profilePhoto) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("sdp_offer"), textOrNull(c.sdpOffer));
    o.insert(QStringLiteral("sdp_answer"), textOrNull(c.sdpAnswer));
    o.insert(QStringLiteral("created_at"), iso(c.createdMs));
    o.insert(QStringLiteral("answered_at"), timeOrNull(c.answeredMs));
    o.insert(QStringLiteral("ended_at"), timeOrNull(c.endedMs));
    // A duration of 0 means that none was reported, and reads as null.
    o.insert(QStringLiteral("duration_seconds"),
             c.durationSeconds > 0 ? QJsonValue(c.durationSeconds) : QJsonValue(QJsonValue::Null));
    return o;
}

// The group call's form, with other keys than callJson: the starter is "initiator_id", and the
// duration is not sent. Participants keep the order in which they joined, since a join appends to
// the list.
QJsonObject groupJson(FakeService &s, const FakeCall &c)
{
    QJsonArray participants;
    for (const FakeCallParticipant &p : c.participants) {
        const FakeUser *u = s.user(p.userId);
        QJsonObject o;
        o.insert(QStringLiteral("uuid"), p.userId);
        o.insert(QStringLiteral("user_id"), p.userId);
        o.insert(QStringLiteral("display_name"), u ? QJsonValue(u->displayName) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("username"), u ? QJsonValue(u->username) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("profile_photo"), u ? textOrNull(u->profilePhoto) : QJsonValue(QJsonValue::Null));
        // The two flags go out as the numbers 1 and 0, while the join route reads them as JSON
        // booleans.
        o.insert(QStringLiteral("is_muted"), p.isMuted ? 1 : 0);
        o.insert(QStringLiteral("is_video_on"), p.isVideoOn ? 1 : 0);
        o.insert(QStringLiteral("joined_at"), iso(p.joinedMs));
        participants.append(o);
    }
    QJsonObject o;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("conversation_id"), c.conversationId);
    o.insert(QStringLiteral("type"), c.type);
    o.insert(QStringLiteral("state"), c.state);
    o.insert(QStringLiteral("initiator_id"), c.callerId);
    o.insert(QStringLiteral("created_at"), iso(c.createdMs));
    o.insert(QStringLiteral("ended_at"), timeOrNull(c.endedMs));
    o.insert(QStringLiteral("participants"), participants);
    return o;
}

// The one-to-one call `id` when `u` takes part in it.
FakeCall *ownCall(FakeService &s, const QString &id, const FakeUser &u)
{
    // An unknown id, a group call and a call between other people all give nullptr, so the routes
    // answer each with the same 404 and don't reveal that the call exists.
    auto it = s.state().calls.find(id);
    if (it == s.state().calls.end() || it->isGroup || (it->callerId != u.id && it->calleeId != u.id))
        return nullptr;
    // This points into the service's own list, not at a copy: what a route changes through it is
    // what the next request reads.
    return &it.value();
}

// Gives nullptr both for an unknown conversation and for one that `u` is not a member of; callers
// can't tell the two apart.
const FakeConversation *memberConversation(FakeService &s, const QString &conversationId, const FakeUser &u)
{
    auto it = s.state().conversations.constFind(conversationId);
    if (it == s.state().conversations.constEnd() || !it->members.contains(u.id))
        return nullptr;
    return &it.value();
}

// Access depends on being a member of the group, not on being in the call. Someone who has not
// joined yet must get the call from here in order to join it.
FakeCall *groupCall(FakeService &s, const QString &id, const FakeUser &u)
{
    auto it = s.state().calls.find(id);
    if (it == s.state().calls.end() || !it->isGroup || !memberConversation(s, it->conversationId, u))
        return nullptr;
    return &it.value();
}

Reply notFound()
{
    return FakeService::fail(404, QStringLiteral("Call not found."), QStringLiteral("CALL_NOT_FOUND"));
}

// The message is sent twice: as the general text, and under the name of the field it concerns.
Reply invalid(const QString &field, const QString &message)
{
    return FakeService::fail(422, message, QStringLiteral("VALIDATION_ERROR"), QJsonObject{{field, message}});
}

// The conversation a call record goes to: the call's own, else the two people's private chat.
QString recordConversation(FakeService &s, const FakeCall &c)
{
    // The id came from the client, and the initiate route stores it unchecked, so it may be empty
    // or name no conversation. Then the search below takes over.
    if (!c.conversationId.isEmpty() && s.state().conversations.contains(c.conversationId))
        return c.conversationId;
    // Takes the first private chat that holds both people. With none, the result is empty and
    // endCall writes no record.
    for (const FakeConversation &conv : s.state().conversations)
        if (conv.type == QLatin1String("private") && conv.members.contains(c.callerId)
            && conv.members.contains(c.calleeId))
            return conv.id;
    return {};
}

// Every ending passes through here: the state route, the last leave of a group, and setCallState
// with its scripts. Before calling it, set durationSeconds for a one-to-one call, because the
// record text is made from it here.
void endCall(FakeService &s, FakeCall &c, const QString &state)
{
    // Must be read before the state is overwritten. It lets a repeated ending change the state
    // without adding a second record.
    const bool wasOpen = !isFinal(c.state);
    c.state = state;
    // The first ending fixes the time; a later one keeps it.
    if (c.endedMs == 0)
        c.endedMs = s.nowMs();
    if (!wasOpen)
        return;
    // A group call leaves one record in its group, in the starter's name, once the last one left.
    if (c.isGroup) {
        // The duration it keeps is the one its record tells.
        c.durationSeconds = (c.endedMs - c.createdMs) / 1000;
        // Whole seconds from the start of the call to its end, rounded down: created at 10000 and
        // ended at 85900 gives 75900 / 1000 = 75, so "1m 15s". The time counts from the start,
        // even if the starter was alone at first.
        appendMessage(s, c.conversationId, c.callerId, QStringLiteral("call"),
                      groupCallRecordText(c.type, c.durationSeconds));
        return;
    }
    // A call its caller withdrew for one that crossed it leaves nothing.
    if (state == QLatin1String("cancelled"))
        return;
    // One record per one-to-one call, written by the service in the caller's name.
    QString outcome = state;
    // Only the record's wording changes; the call itself keeps "ended". A caller who hangs up
    // while it rings thus leaves "Missed voice call" in the chat, while the call's own reply says
    // "ended".
    if (state == QLatin1String("ended") && c.answeredMs == 0)
        outcome = QStringLiteral("missed"); // hung up before anyone answered
    // A call the callee answered or declined is nothing new to them: only a
    // missed (or busy) one counts as unread.
    const bool seen = outcome == QLatin1String("ended") || outcome == QLatin1String("declined");
    // The duration comes from the client's state change and is not worked out from answeredMs.
    // Without one, an answered call's record reads "Ended" instead of a time.
    const QString conversation = recordConversation(s, c);
    if (!conversation.isEmpty())
        appendMessage(s, conversation, c.callerId, QStringLiteral("call"),
                      callRecordText(c.type, outcome, c.durationSeconds),
                      seen ? QStringLiteral("read") : QStringLiteral("sent"));
}
} // namespace

QString groupCallRecordText(const QString &type, qint64 durationSeconds)
{
    const bool video = type == QLatin1String("video");
    QString text = video ? QStringLiteral("\U0001F4F9 Group video call") : QStringLiteral("\U0001F4DE Group voice call");
    // 75 seconds give 75 / 60 = 1 and 75 % 60 = 15, so "1m 15s"; 45 gives "45s" and 120 gives "2m
    // 0s". A call shorter than a second has no time part at all.
    if (durationSeconds > 0) {
        const qint64 m = durationSeconds / 60, sec = durationSeconds % 60;
        text += QStringLiteral(" \u2022 ") + (m > 0 ? QStringLiteral("%1m %2s").arg(m).arg(sec) : QStringLiteral("%1s").arg(sec));
    }
    return text;
}

// "missed", "declined" and "busy" return early and ignore the duration. Any other state falls
// through to the text of a finished call, so a new outcome needs its own branch here.
QString callRecordText(const QString &type, const QString &state, qint64 durationSeconds)
{
    const bool video = type == QLatin1String("video");
    const QString sign = video ? QStringLiteral("\U0001F4F9") : QStringLiteral("\U0001F4DE");
    const QString kind = video ? QStringLiteral("video call") : QStringLiteral("voice call");
    if (state == QLatin1String("missed"))
        return sign + QStringLiteral(" Missed ") + kind;
    if (state == QLatin1String("declined"))
        return sign + QStringLiteral(" Declined ") + kind;
    // The only text that does not name the kind of call; just the sign differs between voice and
    // video.
    if (state == QLatin1String("busy"))
        return sign + QStringLiteral(" Line busy");
    QString text = sign + (video ? QStringLiteral(" Video call") : QStringLiteral(" Voice call"));
    if (durationSeconds > 0) {
        const qint64 m = durationSeconds / 60, sec = durationSeconds % 60;
        text += QStringLiteral(" \u2022 ") + (m > 0 ? QStringLiteral("%1m %2s").arg(m).arg(sec) : QStringLiteral("%1s").arg(sec));
    } else {
        text += QStringLiteral(" \u2022 Ended");
    }
    return text;
}

namespace {
// Keys of dynamic properties on the service object. The settings therefore belong to one service
// and go with it, and a test that creates a new service starts from the defaults.
const char *const kRegistrationMs = "noluFakeCallRegistrationMs";
const char *const kRegistrationState = "noluFakeCallRegistrationState";
} // namespace

// Read when a call is placed, so calls already waiting to be registered keep their old delay. With
// 0 or less, a new call is "ringing" at once and `stateMeanwhile` is not used.
void setCallRegistration(FakeService &s, int afterMs, const QString &stateMeanwhile)
{
    s.setProperty(kRegistrationMs, afterMs);
    s.setProperty(kRegistrationState, stateMeanwhile);
}

// Only stores the outcome under the callee's id. The initiate route takes it out again and starts
// the timer, so afterMs counts from the call and not from this line.
void scriptNextCall(FakeService &s, const QString &calleeId, const QString &state, int afterMs)
{
    s.state().callScripts.insert(calleeId, FakeCallScript{state, afterMs});
}

// Skips the role and order checks of the state route, and also takes states that clients may not
// write, such as "busy".
bool setCallState(FakeService &s, const QString &callId, const QString &state)
{
    auto it = s.state().calls.find(callId);
    if (it == s.state().calls.end())
        return false;
    // A final state must go through endCall, which sets the end time and writes the record;
    // assigning it directly would leave the chat without one.
    if (isFinal(state))
        endCall(s, *it, state);
    else
        it->state = state;
    // Marks the call as answered, as the answer route does. Without it, a later "ended" would be
    // recorded as missed. The first answer time is kept.
    if (state == QLatin1String("connected") && it->answeredMs == 0)
        it->answeredMs = s.nowMs();
    // The service does not write the database: its record changes only when a client writes it.
    return true;
}

// The handlers hold the service by reference, so it has to outlive its routes. The path
// "/calls/ice-servers" also fits the pattern "/calls/:id" registered further down; mind this when
// moving routes.
void registerCallsApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/calls/ice-servers"), [&s](const ApiRequest &, FakeUser &) {
        return FakeService::ok(QJsonObject{{QStringLiteral("ice_servers"), s.state().iceServers}});
    });

    s.routeAuthed("POST", QStringLiteral("/calls/initiate"), [&s](const ApiRequest &r, FakeUser &u) {
        // The client may choose the id itself, and "call_id" wins over "id" when both are sent.
        // With neither, a new one is made.
        const QString id = r.text(QStringLiteral("call_id")).isEmpty() ? r.text(QStringLiteral("id")) : r.text(QStringLiteral("call_id"));
        const QString calleeId = r.text(QStringLiteral("callee_id"));
        const QString type = r.text(QStringLiteral("type"));
        if (calleeId.isEmpty())
            return invalid(QStringLiteral("callee_id"), QStringLiteral("The callee is required."));
        if (type != QLatin1String("audio") && type != QLatin1String("video"))
            return invalid(QStringLiteral("type"), QStringLiteral("The type must be audio or video."));
        if (!s.user(calleeId))
            return FakeService::fail(404, QStringLiteral("User not found."), QStringLiteral("USER_NOT_FOUND"));
        if (calleeId == u.id)
            return invalid(QStringLiteral("callee_id"), QStringLiteral("You cannot call yourself."));
        FakeCall c;
        c.id = id.isEmpty() ? newId() : id;
        // An id in use is refused instead of replacing that call. Calls that are over stay in the
        // list, so their ids count as used too.
        if (s.state().calls.contains(c.id))
            return FakeService::fail(409, QStringLiteral("A call with this id exists."), QStringLiteral("CALL_EXISTS"));
        c.callerId = u.id;
        c.calleeId = calleeId;
        c.conversationId = r.text(QStringLiteral("conversation_id"));
        c.type = type;
        // Registered a moment later: until then the call reads as just created.
        const QVariant registrationMs = s.property(kRegistrationMs);
        // An unset property gives an invalid QVariant. Testing for that, and not for 0, keeps a
        // deliberate 0 ("ring at once") apart from the default of 150.
        const int registration = registrationMs.isValid() ? registrationMs.toInt() : 150;
        const QVariant meanwhile = s.property(kRegistrationState);
        // A `stateMeanwhile` set to empty is still a valid QVariant, so it is kept as an empty
        // state, and callJson then leaves "state" out.
        c.state = registration > 0 ? (meanwhile.isValid() ? meanwhile.toString() : QStringLiteral("initiating"))
                                   : QStringLiteral("ringing");
        c.sdpOffer = r.text(QStringLiteral("sdp_offer"));
        c.createdMs = s.nowMs();
        // Stored before the event goes out, so a callee who reacts to the ring finds the call. The
        // list holds a copy: the event and the reply below are built from the local `c`.
        s.state().calls.insert(c.id, c);
        if (registration > 0) {
            // Looks the call up again by id and moves it to "ringing" only if its state has not
            // changed meanwhile. A call answered after 100 ms is "connected" when the timer fires
            // at 150 ms, and stays so. With the service as context, the timer does not fire once
            // that is gone.
            QTimer::singleShot(registration, &s, [&s, id = c.id, before = c.state] {
                auto it = s.state().calls.find(id);
                if (it != s.state().calls.end() && it->state == before)
                    it->state = QStringLiteral("ringing");
            });
        }

        QJsonObject ring;
        ring.insert(QStringLiteral("call_id"), c.id);
        ring.insert(QStringLiteral("caller_id"), u.id);
        ring.insert(QStringLiteral("created_at"), iso(c.createdMs));
        // The event names this "call_type", where the replies say "type". An empty avatar stays an
        // empty text here instead of null.
        ring.insert(QStringLiteral("call_type"), c.type);
        ring.insert(QStringLiteral("caller_name"), u.displayName);
        ring.insert(QStringLiteral("caller_avatar"), u.profilePhoto);
        ring.insert(QStringLiteral("sdp_offer"), c.sdpOffer);
        s.pushEvent(calleeId, QStringLiteral("incoming_call"), ring);

        // Taking the script out makes it count for one call only. The callee is rung even when the
        // outcome is "busy". With a script after 500 ms and the default registration, the call
        // rings from 150 ms and turns busy at 500; with afterMs 0 the reply still shows the
        // earlier state, since the timer waits for the event loop.
        if (s.state().callScripts.contains(calleeId)) {
            const FakeCallScript script = s.state().callScripts.take(calleeId);
            QTimer::singleShot(script.afterMs, &s, [&s, id = c.id, state = script.state] { setCallState(s, id, state); });
        }
        return FakeService::ok(callJson(s, c), QStringLiteral("Call initiated"));
    });

    s.routeAuthed("POST", QStringLiteral("/calls/group/initiate"), [&s](const ApiRequest &r, FakeUser &u) {
        const QString id = r.text(QStringLiteral("call_id")).isEmpty() ? r.text(QStringLiteral("id")) : r.text(QStringLiteral("call_id"));
        const QString type = r.text(QStringLiteral("type"));
        if (type != QLatin1String("audio") && type != QLatin1String("video"))
            return invalid(QStringLiteral("type"), QStringLiteral("The type must be audio or video."));
        // A private chat is answered with the same 404 as a group the user is not in.
        const FakeConversation *conversation = memberConversation(s, r.text(QStringLiteral("conversation_id")), u);
        if (!conversation || conversation->type != QLatin1String("group"))
            return FakeService::fail(404, QStringLiteral("Conversation not found."), QStringLiteral("NOT_FOUND"));
        FakeCall c;
        c.id = id.isEmpty() ? newId() : id;
        if (s.state().calls.contains(c.id))
            return FakeService::fail(409, QStringLiteral("A call with this id exists."), QStringLiteral("CALL_EXISTS"));
        c.isGroup = true;
        c.callerId = u.id;
        c.conversationId = conversation->id;
        c.type = type;
        // A group call is "active" from the start: it has no registration delay, and no event is
        // pushed here. Other members can find it through "/calls/group/active/:conversationId".
        c.state = QStringLiteral("active");
        c.createdMs = s.nowMs();
        // The starter is in the call at once, unmuted, with the camera on only for a video call.
        // The call ends when this list becomes empty.
        c.participants.append({u.id, false, type == QLatin1String("video"), c.createdMs});
        s.state().calls.insert(c.id, c);
        return FakeService::ok(QJsonObject{{QStringLiteral("call"), groupJson(s, c)}}, QStringLiteral("Group call started"));
    });

    s.routeAuthed("GET", QStringLiteral("/calls/group/active/:conversationId"), [&s](const ApiRequest &r, FakeUser &u) {
        if (!memberConversation(s, r.param(QStringLiteral("conversationId")), u))
            return FakeService::fail(404, QStringLiteral("Conversation not found."), QStringLiteral("NOT_FOUND"));
        const FakeCall *newest = nullptr;
        for (const FakeCall &c : s.state().calls) {
            // Nothing stops a group from having several active calls at once, so the one created
            // last is reported. With none, the reply succeeds with "active_call" null; a 404 here
            // means no access to the conversation.
            if (c.isGroup && c.conversationId == r.param(QStringLiteral("conversationId")) && c.state == QLatin1String("active")
                && (!newest || c.createdMs > newest->createdMs))
                newest = &c;
        }
        return FakeService::ok(QJsonObject{
            {QStringLiteral("active_call"), newest ? QJsonValue(groupJson(s, *newest)) : QJsonValue(QJsonValue::Null)}});
    });

    s.routeAuthed("GET", QStringLiteral("/calls/group/:id"), [&s](const ApiRequest &r, FakeUser &u) {
        const FakeCall *c = groupCall(s, r.param(QStringLiteral("id")), u);
        return c ? FakeService::ok(QJsonObject{{QStringLiteral("call"), groupJson(s, *c)}}) : notFound();
    });

    s.routeAuthed("POST", QStringLiteral("/calls/group/:id/join"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeCall *c = groupCall(s, r.param(QStringLiteral("id")), u);
        if (!c)
            return notFound();
        if (c->state != QLatin1String("active"))
            return FakeService::fail(409, QStringLiteral("The call has ended."), QStringLiteral("CALL_ENDED"));
        // A flag that is missing or not a JSON boolean, such as the number 1, counts as false. So
        // a join without flags is unmuted with the camera off, even in a video call.
        const bool muted = r.body().value(QStringLiteral("is_muted")).toBool();
        const bool video = r.body().value(QStringLiteral("is_video_on")).toBool();
        // The old entry goes first, so joining again after a lost connection does not list the
        // user twice. It also replaces the flags and the join time.
        c->participants.removeIf([&](const FakeCallParticipant &p) { return p.userId == u.id; });
        c->participants.append({u.id, muted, video, s.nowMs()});
        return FakeService::ok(groupJson(s, *c), QStringLiteral("Joined"));
    });

    s.routeAuthed("POST", QStringLiteral("/calls/group/:id/leave"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeCall *c = groupCall(s, r.param(QStringLiteral("id")), u);
        if (!c)
            return notFound();
        // Leaving without having joined removes nothing and still succeeds. A repeated leave of an
        // ended call reaches endCall again, which then keeps the end time and adds no second
        // record.
        c->participants.removeIf([&](const FakeCallParticipant &p) { return p.userId == u.id; });
        if (c->participants.isEmpty())
            endCall(s, *c, QStringLiteral("ended"));
        return FakeService::ok(QJsonValue::Null, QStringLiteral("Left"));
    });

    s.routeAuthed("GET", QStringLiteral("/calls/:id"), [&s](const ApiRequest &r, FakeUser &u) {
        const FakeCall *c = ownCall(s, r.param(QStringLiteral("id")), u);
        return c ? FakeService::ok(callJson(s, *c)) : notFound();
    });

    s.routeAuthed("POST", QStringLiteral("/calls/:id/answer"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeCall *c = ownCall(s, r.param(QStringLiteral("id")), u);
        if (!c)
            return notFound();
        if (c->calleeId != u.id)
            return FakeService::fail(403, QStringLiteral("Only the callee can answer."), QStringLiteral("FORBIDDEN"));
        // Any call not answered and not over, also one still being registered.
        if (isFinal(c->state) || c->answeredMs != 0 || c->state == QLatin1String("connected"))
            return FakeService::fail(409, QStringLiteral("The call is no longer ringing."), QStringLiteral("CALL_NOT_RINGING"));
        const QString sdp = r.text(QStringLiteral("sdp_answer"));
        if (sdp.isEmpty())
            return invalid(QStringLiteral("sdp_answer"), QStringLiteral("The answer is required."));
        c->sdpAnswer = sdp;
        // answeredMs, not the state, is the lasting sign of an answer. If a client later writes
        // "connecting", a second answer is still refused, the caller can't withdraw, and the
        // ending is not recorded as missed.
        c->answeredMs = s.nowMs();
        c->state = QStringLiteral("connected");
        return FakeService::ok(callJson(s, *c), QStringLiteral("Call answered"));
    });

    s.routeAuthed("PATCH", QStringLiteral("/calls/:id/state"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeCall *c = ownCall(s, r.param(QStringLiteral("id")), u);
        if (!c)
            return notFound();
        // "busy", "ringing" and "initiating" are absent: clients can't write them, they come from
        // the service's timers and scripts. A missing state is refused here as well.
        static const QStringList writable{"connecting", "connected", "declined", "ended", "missed", "cancelled"};
        const QString state = r.text(QStringLiteral("state"));
        if (!writable.contains(state))
            return invalid(QStringLiteral("state"), QStringLiteral("Unknown call state."));
        // These role checks run before the look at the current state, so a caller who sends
        // "declined" gets 403 even when the call is already over.
        if (state == QLatin1String("declined") && c->calleeId != u.id)
            return FakeService::fail(403, QStringLiteral("Only the callee can decline."), QStringLiteral("FORBIDDEN"));
        // Withdrawn: only a call nobody answered. "missed" is taken like any
        // other end, as the interface allows: the client must not send it
        // over an answer.
        if (state == QLatin1String("cancelled") && c->answeredMs != 0)
            return FakeService::fail(409, QStringLiteral("The call was answered."), QStringLiteral("CALL_ANSWERED"));
        if (state == QLatin1String("cancelled") && c->callerId != u.id)
            return FakeService::fail(403, QStringLiteral("Only the caller can withdraw."), QStringLiteral("FORBIDDEN"));
        // An ended call stays ended: a late "connecting" does not bring it back.
        if (!isFinal(c->state)) {
            if (isFinal(state)) {
                // Has to be stored before endCall, which puts it into the record: 135 gives "2m
                // 15s". A missing, zero or negative value leaves the stored duration as it was.
                const qint64 duration = r.body().value(QStringLiteral("duration_seconds")).toInteger();
                if (duration > 0)
                    c->durationSeconds = duration;
                endCall(s, *c, state);
            } else {
                c->state = state;
            }
        }
        // A change that came too late is not an error: the reply shows the call as it really
        // stands. An "ended" sent after "declined" gets "declined" back.
        return FakeService::ok(callJson(s, *c));
    });

    s.routeAuthed("POST", QStringLiteral("/calls/:id/ice"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeCall *c = ownCall(s, r.param(QStringLiteral("id")), u);
        if (!c)
            return notFound();
        const QJsonObject body = r.body();
        if (!body.value(QStringLiteral("candidate")).isString())
            return invalid(QStringLiteral("candidate"), QStringLiteral("The candidate is required."));
        QJsonObject entry;
        entry.insert(QStringLiteral("candidate"), body.value(QStringLiteral("candidate")));
        // Passed on as it came; when the client sent none, the key is left out of the entry. The
        // line index falls back to 0 instead.
        entry.insert(QStringLiteral("sdp_mid"), body.value(QStringLiteral("sdp_mid")));
        entry.insert(QStringLiteral("sdp_m_line_index"), body.value(QStringLiteral("sdp_m_line_index")).toInt());
        // Both sides share one list in order of arrival, and the sender's id beside each entry is
        // what lets the reading route tell them apart.
        c->candidates.append({u.id, entry});
        return FakeService::ok(QJsonValue::Null, QStringLiteral("Candidate added"));
    });

    s.routeAuthed("GET", QStringLiteral("/calls/:id/ice"), [&s](const ApiRequest &r, FakeUser &u) {
        const FakeCall *c = ownCall(s, r.param(QStringLiteral("id")), u);
        if (!c)
            return notFound();
        // "since" counts what this side already read of the other side's list.
        const int since = std::max(0, r.log.queryValue(QStringLiteral("since")).toInt());
        QJsonArray out;
        int index = 0;
        for (const FakeCallCandidate &cand : c->candidates) {
            // Own candidates are skipped before the counter moves, so they don't use up a position
            // in the reader's count.
            if (cand.fromUserId == u.id)
                continue;
            // With the list A1, B1, A2, A3, B asking with since 1 passes over A1 (position 0) and
            // gets A2 and A3 (1 and 2); its next request should carry 3. A missing or negative
            // "since" starts from the beginning.
            if (index++ >= since)
                out.append(cand.entry);
        }
        // No next position is sent: the reader adds the number of candidates received to its own
        // "since". A "since" past the end gives an empty list.
        return FakeService::ok(QJsonObject{{QStringLiteral("candidates"), out}});
    });
}

} // namespace nolu::test::fake
