// The fake's lasting state as JSON, for the dev service's state file: the
// accounts, their sessions, desktop links, contacts, conversations, messages,
// media, statuses and calls (a call in progress outlives a restart of the
// service, as it would a restart of a real one). What only lives while a
// process runs (event feeds, the realtime database, codes in flight) is not kept.

#include "fake/FakeService.h"

namespace nolu::test {

namespace {

// Hash keys become member names, so this suits maps from one id to a string, such as tokens, roles
// and reactions. An empty hash gives an empty object.
QJsonObject hashToJson(const QHash<QString, QString> &hash)
{
    QJsonObject o;
    for (auto it = hash.begin(); it != hash.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Reads leniently: a value that is missing or not an object gives an empty hash, and a member that
// is not a string is kept with an empty value.
QHash<QString, QString> hashFromJson(const QJsonValue &value)
{
    QHash<QString, QString> hash;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        hash.insert(it.key(), it.value().toString());
    return hash;
}

// Unlike the hash helpers this keeps the order, which matters for saved contacts.
QJsonArray listToJson(const QList<QString> &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

// An element that is not a string becomes an empty string rather than being dropped, so the list
// keeps its length. A missing or non-array value gives an empty list.
QList<QString> listFromJson(const QJsonValue &value)
{
    QList<QString> list;
    for (const QJsonValue &v : value.toArray())
        list.append(v.toString());
    return list;
}

// A missing key and a value of another type both read as an empty string. The readers below
// therefore never fail by themselves; restoreLastingState decides what is unacceptable.
QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// The number passes through a double, which is exact for whole numbers up to 2^53, about 9.0e15.
// Millisecond times of today are near 1.7e12, far below that. A missing key gives 0, the same
// value the time fields have when unset.
qint64 num(const QJsonObject &o, const char *key)
{
    return qint64(o.value(QLatin1String(key)).toDouble());
}

// The keys here must match those in userFromJson letter for letter. A field added to FakeUser has
// to be added to both functions, or it silently falls back to its default after a restart.
// isOnline is left out on purpose, as the reader explains.
QJsonObject userToJson(const FakeUser &u)
{
    return {{"id", u.id},
            {"username", u.username},
            {"display_name", u.displayName},
            {"email", u.email},
            {"phone", u.phone},
            {"password", u.password},
            {"about", u.about},
            {"profile_photo", u.profilePhoto},
            {"last_seen", u.lastSeen},
            {"is_verified", u.isVerified},
            {"two_factor", u.twoFactor},
            {"master_key", u.masterKey},
            {"privacy", u.privacy},
            {"pending_email", u.pendingEmail}};
}

// Does not check the id; restoreLastingState does that, since an account without one could not be
// stored by id.
FakeUser userFromJson(const QJsonObject &o)
{
    FakeUser u;
    u.id = str(o, "id");
    u.username = str(o, "username");
    u.displayName = str(o, "display_name");
    u.email = str(o, "email");
    u.phone = str(o, "phone");
    u.password = str(o, "password");
    u.about = str(o, "about");
    u.profilePhoto = str(o, "profile_photo");
    u.lastSeen = str(o, "last_seen");
    u.isVerified = o.value(QStringLiteral("is_verified")).toBool();
    u.twoFactor = o.value(QStringLiteral("two_factor")).toBool();
    u.masterKey = str(o, "master_key");
    u.privacy = o.value(QStringLiteral("privacy")).toObject();
    u.pendingEmail = str(o, "pending_email");
    return u; // nobody is online until a client says so again
}

// lastPolledMs is not written, so it is 0 in a restored session. The token is written here and
// also in the "tokens" map, and the two are restored independently of each other.
QJsonObject linkToJson(const LinkSession &l)
{
    return {{"id", l.id},
            {"secret", l.secret},
            {"status", l.status},
            {"user_id", l.userId},
            {"token", l.token},
            {"device_name", l.deviceName},
            {"platform", l.platform},
            {"created_ms", l.createdMs},
            {"last_active_ms", l.lastActiveMs},
            {"ended_ms", l.endedMs}};
}

// A missing "status" gives an empty string, not the "pending" default of the struct, because the
// assignment overwrites it.
LinkSession linkFromJson(const QJsonObject &o)
{
    LinkSession l;
    l.id = str(o, "id");
    l.secret = str(o, "secret");
    l.status = str(o, "status");
    l.userId = str(o, "user_id");
    l.token = str(o, "token");
    l.deviceName = str(o, "device_name");
    l.platform = str(o, "platform");
    l.createdMs = num(o, "created_ms");
    l.lastActiveMs = num(o, "last_active_ms");
    l.endedMs = num(o, "ended_ms");
    return l;
}

// Members and roles are stored separately: the array keeps the order of the members, and the
// object maps a user id to a role. The owner is found in "created_by".
QJsonObject conversationToJson(const FakeConversation &c)
{
    return {{"id", c.id},
            {"type", c.type},
            {"name", c.name},
            {"description", c.description},
            {"members", listToJson(c.members)},
            {"created_by", c.createdBy},
            {"roles", hashToJson(c.roles)},
            {"avatar", c.avatar}};
}

FakeConversation conversationFromJson(const QJsonObject &o)
{
    FakeConversation c;
    c.id = str(o, "id");
    c.type = str(o, "type");
    c.name = str(o, "name");
    c.description = str(o, "description");
    c.members = listFromJson(o.value(QStringLiteral("members")));
    c.createdBy = str(o, "created_by");
    c.roles = hashFromJson(o.value(QStringLiteral("roles")));
    c.avatar = str(o, "avatar");
    return c;
}

// Conversation, sender, media and replied-to message are stored as ids only. Their records live in
// their own arrays, so nothing is nested or written twice.
QJsonObject messageToJson(const FakeMessage &m)
{
    return {{"id", m.id},
            {"conversation_id", m.conversationId},
            {"sender_id", m.senderId},
            {"type", m.type},
            {"content", m.content},
            {"media_id", m.mediaId},
            {"reply_to", m.replyTo},
            {"status", m.status},
            {"created_at", m.createdAt},
            {"edited_at", m.editedAt},
            {"reactions", hashToJson(m.reactions)},
            {"deleted", m.deleted},
            {"client_message_id", m.clientMessageId}};
}

// As with links, a missing "status" overwrites the struct's default, here "sent", with an empty
// string.
FakeMessage messageFromJson(const QJsonObject &o)
{
    FakeMessage m;
    m.id = str(o, "id");
    m.conversationId = str(o, "conversation_id");
    m.senderId = str(o, "sender_id");
    m.type = str(o, "type");
    m.content = str(o, "content");
    m.mediaId = str(o, "media_id");
    m.replyTo = str(o, "reply_to");
    m.status = str(o, "status");
    m.createdAt = str(o, "created_at");
    m.editedAt = str(o, "edited_at");
    m.reactions = hashFromJson(o.value(QStringLiteral("reactions")));
    m.deleted = o.value(QStringLiteral("deleted")).toBool();
    m.clientMessageId = str(o, "client_message_id");
    return m;
}

// JSON strings hold text, so arbitrary bytes have to be encoded to survive. Base64 turns three
// bytes into four characters: 01 02 03 becomes "AQID". The result is plain ASCII, which makes the
// Latin-1 conversions here and in mediaFromJson lossless.
QJsonObject mediaToJson(const MediaBlob &b)
{
    return {{"id", b.id},
            {"owner_id", b.ownerId},
            {"file_name", b.fileName},
            {"content_type", b.contentType},
            {"kind", b.kind},
            {"bytes", QString::fromLatin1(b.bytes.toBase64())}};
}

MediaBlob mediaFromJson(const QJsonObject &o)
{
    MediaBlob b;
    b.id = str(o, "id");
    b.ownerId = str(o, "owner_id");
    b.fileName = str(o, "file_name");
    b.contentType = str(o, "content_type");
    b.kind = str(o, "kind");
    // By default fromBase64 skips characters outside its alphabet, so damaged text yields
    // different bytes and not an error.
    b.bytes = QByteArray::fromBase64(str(o, "bytes").toLatin1());
    return b;
}

QJsonObject statusToJson(const FakeStatus &s)
{
    QJsonArray views;
    // Each view is a two-element array, viewer id first and time second. An array of arrays,
    // unlike an object keyed by viewer, keeps the order in which the views happened.
    for (const auto &[viewer, at] : s.views)
        views.append(QJsonArray{viewer, at});
    return {{"id", s.id},
            {"user_id", s.userId},
            {"text_content", s.textContent},
            {"bg_color", s.bgColor},
            {"media_id", s.mediaId},
            {"media_type", s.mediaType},
            {"created_at", s.createdAt},
            {"views", views},
            {"reactions", hashToJson(s.reactions)}};
}

FakeStatus statusFromJson(const QJsonObject &o)
{
    FakeStatus s;
    s.id = str(o, "id");
    s.userId = str(o, "user_id");
    s.textContent = str(o, "text_content");
    s.bgColor = str(o, "bg_color");
    s.mediaId = str(o, "media_id");
    s.mediaType = str(o, "media_type");
    s.createdAt = str(o, "created_at");
    // Reading past the end of a QJsonArray gives an undefined value, so an entry that is too short
    // yields empty strings instead of failing.
    for (const QJsonValue &v : o.value(QStringLiteral("views")).toArray())
        s.views.append({v.toArray().at(0).toString(), v.toArray().at(1).toString()});
    s.reactions = hashFromJson(o.value(QStringLiteral("reactions")));
    return s;
}

// Candidates and participants are nested in the call, as they have no ids of their own. The posted
// candidate object goes in unchanged under "entry", next to the id of the user who sent it.
QJsonObject callToJson(const FakeCall &c)
{
    QJsonArray candidates, participants;
    for (const FakeCallCandidate &x : c.candidates)
        candidates.append(QJsonObject{{"from", x.fromUserId}, {"entry", x.entry}});
    for (const FakeCallParticipant &p : c.participants)
        participants.append(QJsonObject{{"user_id", p.userId},
                                        {"is_muted", p.isMuted},
                                        {"is_video_on", p.isVideoOn},
                                        {"joined_ms", p.joinedMs}});
    return {{"id", c.id},
            {"is_group", c.isGroup},
            {"caller_id", c.callerId},
            {"callee_id", c.calleeId},
            {"conversation_id", c.conversationId},
            {"type", c.type},
            {"state", c.state},
            {"sdp_offer", c.sdpOffer},
            {"sdp_answer", c.sdpAnswer},
            {"created_ms", c.createdMs},
            {"answered_ms", c.answeredMs},
            {"ended_ms", c.endedMs},
            {"duration_seconds", c.durationSeconds},
            {"candidates", candidates},
            {"participants", participants}};
}

FakeCall callFromJson(const QJsonObject &o)
{
    FakeCall c;
    c.id = str(o, "id");
    c.isGroup = o.value(QLatin1String("is_group")).toBool();
    c.callerId = str(o, "caller_id");
    c.calleeId = str(o, "callee_id");
    c.conversationId = str(o, "conversation_id");
    c.type = str(o, "type");
    c.state = str(o, "state");
    c.sdpOffer = str(o, "sdp_offer");
    c.sdpAnswer = str(o, "sdp_answer");
    c.createdMs = num(o, "created_ms");
    c.answeredMs = num(o, "answered_ms");
    c.endedMs = num(o, "ended_ms");
    c.durationSeconds = num(o, "duration_seconds");
    // The braces fill FakeCallCandidate by position, so the order must follow the struct: sender,
    // then entry.
    for (const QJsonValue &v : o.value(QLatin1String("candidates")).toArray())
        c.candidates.append({str(v.toObject(), "from"), v.toObject().value(QLatin1String("entry")).toObject()});
    for (const QJsonValue &v : o.value(QLatin1String("participants")).toArray()) {
        const QJsonObject p = v.toObject();
        // This too is filled by position: userId, isMuted, isVideoOn, joinedMs. Swapping the two
        // booleans here or in the struct would still compile and would exchange their meaning.
        c.participants.append({str(p, "user_id"), p.value(QLatin1String("is_muted")).toBool(),
                               p.value(QLatin1String("is_video_on")).toBool(), num(p, "joined_ms")});
    }
    return c;
}

// Takes a QList or a QHash, because iterating over a QHash yields its values. The keys are lost,
// which is why each record stored by id must carry that id itself: restoreLastingState rebuilds
// the hashes from it. Records from a QHash come out in no particular order, those from a QList in
// list order.
template <typename T, typename F>
QJsonArray arrayOf(const T &items, F toJson)
{
    QJsonArray a;
    for (const auto &item : items)
        a.append(toJson(item));
    return a;
}

} // namespace

// Records with an id go out as arrays through arrayOf. Contacts are bare id lists without an owner
// field, so they stay an object keyed by user id.
QJsonObject lastingStateToJson(const FakeState &s)
{
    QJsonObject contacts;
    for (auto it = s.contacts.begin(); it != s.contacts.end(); ++it)
        contacts.insert(it.key(), listToJson(it.value()));
    // Pending desktop links die with the process that showed their code.
    QList<LinkSession> links;
    // Links with another status are kept, including "ended" ones, which the device list still
    // reports.
    for (const LinkSession &l : s.links)
        if (l.status != QLatin1String("pending"))
            links.append(l);
    // The version must equal the one restoreLastingState accepts. A change of layout that old
    // readers would misread needs a new number in both places.
    return {{"version", 1},
            {"users", arrayOf(s.users, userToJson)},
            {"tokens", hashToJson(s.tokens)},
            {"links", arrayOf(links, linkToJson)},
            {"contacts", contacts},
            {"conversations", arrayOf(s.conversations, conversationToJson)},
            {"messages", arrayOf(s.messages, messageToJson)},
            {"media", arrayOf(s.media, mediaToJson)},
            {"statuses", arrayOf(s.statuses, statusToJson)},
            {"calls", arrayOf(s.calls, callToJson)}};
}

// Everything is read into a separate state that replaces s only at the end, so each early return
// leaves s exactly as it was.
bool restoreLastingState(const QJsonObject &json, FakeState &s)
{
    // A missing version, or one that is not a number, reads as 0 and is refused, so an empty
    // object is not taken for a valid empty state.
    if (json.value(QStringLiteral("version")).toInt() != 1)
        return false;
    FakeState restored;
    for (const QJsonValue &v : json.value(QStringLiteral("users")).toArray()) {
        const FakeUser u = userFromJson(v.toObject());
        // One account without an id rejects the whole document, while a call without one is merely
        // skipped further down.
        if (u.id.isEmpty())
            return false;
        restored.users.insert(u.id, u);
    }
    restored.tokens = hashFromJson(json.value(QStringLiteral("tokens")));
    // Drops tokens whose user was not restored, so the users have to be read before this. erase
    // returns the next iterator, hence the loop header has no increment: advancing after an erase
    // would skip an entry.
    for (auto it = restored.tokens.begin(); it != restored.tokens.end();)
        it = restored.users.contains(it.value()) ? std::next(it) : restored.tokens.erase(it);
    // Links are stored under the id they carry, without further checks. If two share an id, the
    // later one replaces the earlier; the same holds for conversations and media.
    for (const QJsonValue &v : json.value(QStringLiteral("links")).toArray()) {
        const LinkSession l = linkFromJson(v.toObject());
        restored.links.insert(l.id, l);
    }
    const QJsonObject contacts = json.value(QStringLiteral("contacts")).toObject();
    for (auto it = contacts.begin(); it != contacts.end(); ++it)
        restored.contacts.insert(it.key(), listFromJson(it.value()));
    for (const QJsonValue &v : json.value(QStringLiteral("conversations")).toArray()) {
        const FakeConversation c = conversationFromJson(v.toObject());
        restored.conversations.insert(c.id, c);
    }
    // Messages, and statuses below, are appended in file order, which keeps the oldest-first order
    // that FakeState asks for.
    for (const QJsonValue &v : json.value(QStringLiteral("messages")).toArray())
        restored.messages.append(messageFromJson(v.toObject()));
    for (const QJsonValue &v : json.value(QStringLiteral("media")).toArray()) {
        const MediaBlob b = mediaFromJson(v.toObject());
        restored.media.insert(b.id, b);
    }
    for (const QJsonValue &v : json.value(QStringLiteral("statuses")).toArray())
        restored.statuses.append(statusFromJson(v.toObject()));
    for (const QJsonValue &v : json.value(QStringLiteral("calls")).toArray()) {
        // Not const, because the state may be corrected: a one-to-one call saved as "initiating"
        // comes back as "ringing", one saved as "connected" is untouched, and a group call is
        // never changed.
        FakeCall c = callFromJson(v.toObject());
        // A one-to-one call saved before its registration ended has been
        // registered by now: the timer that would have done it died with the process.
        if (!c.isGroup && (c.state.isEmpty() || c.state == QLatin1String("initiating")))
            c.state = QStringLiteral("ringing");
        if (!c.id.isEmpty())
            restored.calls.insert(c.id, c);
    }
    // What the process sets up itself stays as it is.
    restored.iceServers = s.iceServers;
    // Without these copies the assignment below would empty the fields, since the saved document
    // does not contain them.
    restored.versionDocument = s.versionDocument;
    restored.downloads = s.downloads;
    // Whatever was neither read nor copied is at its default from here on: feeds, codes and call
    // scripts are empty and lastEventSeq is 0. Pointers and references to records of the old state
    // are invalid afterwards.
    s = std::move(restored);
    return true;
}

} // namespace nolu::test
