// Messages, conversations and groups. Every change becomes events on the feed
// of each member of the conversation, as the service announces them.

#include "fake/FakeService.h"

#include <QDateTime>
#include <QJsonArray>

namespace nolu::test::fake {

namespace {
// Serves both as the largest page and as the size used when the request gives no usable limit.
constexpr int kPageLimit = 50;

// The rich service keeps milliseconds. The plain one cuts them off by whole-number division, so
// 12345 becomes 12000, and messages sent within the same second share a time.
QString isoNow(const FakeService &s)
{
    if (s.richMessages())
        return QDateTime::fromMSecsSinceEpoch(s.nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
    return QDateTime::fromMSecsSinceEpoch(s.nowMs() / 1000 * 1000, Qt::UTC).toString(Qt::ISODate);
}

// One item per emoji, in the order the emoji were first given, with the users
// who gave it; "user_reacted" when the viewer is among them.
QJsonArray reactionsOf(FakeService &s, const FakeMessage &m, const QString &viewerId = {})
{
    QStringList emojis;
    // The message stores one emoji per user id; this turns it round into the users of each emoji.
    // If a and c gave a heart and b a star, the result is a heart with count 2 and a star with
    // count 1.
    QHash<QString, QStringList> byEmoji;
    for (auto it = m.reactions.begin(); it != m.reactions.end(); ++it) {
        if (!byEmoji.contains(it.value()))
            emojis << it.value();
        byEmoji[it.value()] << it.key();
    }
    // Emoji are sorted by their text, and the user ids below likewise, so equal reactions give
    // equal JSON however the containers order their entries.
    emojis.sort();
    QJsonArray list;
    for (const QString &emoji : emojis) {
        QStringList ids = byEmoji.value(emoji);
        ids.sort();
        QJsonArray users;
        for (const QString &id : ids) {
            QJsonObject user;
            user.insert(QStringLiteral("id"), id);
            const auto u = s.state().users.constFind(id);
            // A user who cannot be found is still listed and counted, with the id alone.
            if (u != s.state().users.constEnd()) {
                const QJsonObject full = u->toJson();
                user.insert(QStringLiteral("display_name"), full.value(QStringLiteral("display_name")));
                user.insert(QStringLiteral("username"), full.value(QStringLiteral("username")));
                user.insert(QStringLiteral("profile_photo"), full.value(QStringLiteral("profile_photo")));
            }
            users.append(user);
        }
        QJsonObject r;
        r.insert(QStringLiteral("emoji"), emoji);
        r.insert(QStringLiteral("count"), int(ids.size()));
        r.insert(QStringLiteral("users"), users);
        // Without a viewer this is false throughout, as in the events that send one payload to
        // several people.
        r.insert(QStringLiteral("user_reacted"), !viewerId.isEmpty() && ids.contains(viewerId));
        list.append(r);
    }
    return list;
}

// Searches from the oldest message on and returns a pointer into the list, which must not be kept
// across a change to that list.
const FakeMessage *findMessageIn(FakeService &s, const QString &id)
{
    for (const FakeMessage &m : s.state().messages)
        if (m.id == id)
            return &m;
    return nullptr;
}

// The one place that turns a message into JSON, used for answers, events, quotes' parents and the
// last message of a chat. The viewer matters only to the reactions; leave it out when several
// people get the same object.
QJsonObject messageJson(FakeService &s, const FakeMessage &m, const QString &viewerId = {})
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("uuid"), m.id);
    o.insert(QStringLiteral("conversation_uuid"), m.conversationId);
    o.insert(QStringLiteral("type"), m.type);
    // A deleted message keeps its place with null content and a flag, and its media id is withheld
    // below.
    o.insert(QStringLiteral("content"), m.deleted ? QJsonValue() : QJsonValue(m.content));
    o.insert(QStringLiteral("status"), m.status);
    o.insert(QStringLiteral("created_at"), m.createdAt);
    if (m.deleted)
        o.insert(QStringLiteral("is_deleted"), true);
    if (!m.clientMessageId.isEmpty() && s.richMessages())
        o.insert(QStringLiteral("client_message_id"), m.clientMessageId);
    if (!m.mediaId.isEmpty() && !m.deleted)
        o.insert(QStringLiteral("media_uuid"), m.mediaId);
    if (!m.replyTo.isEmpty()) {
        o.insert(QStringLiteral("reply_to_uuid"), m.replyTo);
        // The quoted message as the service shows it: its text as it was
        // posted (an encrypted payload stays one), its type and its sender.
        if (const FakeMessage *quoted = findMessageIn(s, m.replyTo)) {
            // The quote is built by hand and not through messageJson, so a reply to a reply
            // carries one level and not the whole chain. If the quoted message is gone, only its
            // id is sent.
            QJsonObject reply;
            reply.insert(QStringLiteral("id"), quoted->id);
            reply.insert(QStringLiteral("text"), quoted->deleted ? QJsonValue() : QJsonValue(quoted->content));
            reply.insert(QStringLiteral("type"), quoted->type);
            const auto sender = s.state().users.constFind(quoted->senderId);
            if (sender != s.state().users.constEnd())
                reply.insert(QStringLiteral("sender_name"), sender->toJson().value(QStringLiteral("display_name")));
            o.insert(QStringLiteral("reply_to"), reply);
        }
    }
    if (!m.editedAt.isEmpty()) {
        o.insert(QStringLiteral("is_edited"), true);
        o.insert(QStringLiteral("edited_at"), m.editedAt);
    }
    o.insert(QStringLiteral("reactions"), reactionsOf(s, m, viewerId));
    const auto sender = s.state().users.constFind(m.senderId);
    if (sender != s.state().users.constEnd())
        o.insert(QStringLiteral("sender"), sender->toJson());
    return o;
}

// The result depends on the viewer: the other person in a private chat and the unread count differ
// for each member.
QJsonObject conversationJson(FakeService &s, const FakeConversation &c, const QString &viewerId)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("uuid"), c.id);
    o.insert(QStringLiteral("type"), c.type);
    if (!c.name.isEmpty())
        o.insert(QStringLiteral("name"), c.name);
    if (c.type == QLatin1String("group"))
        o.insert(QStringLiteral("description"), c.description);
    QJsonArray members;
    for (const QString &id : c.members) {
        const auto u = s.state().users.constFind(id);
        if (u != s.state().users.constEnd())
            members.append(u->toJson());
    }
    o.insert(QStringLiteral("participants"), members);
    // The shapes the client reads the title from: the group, or the other member.
    if (c.type == QLatin1String("group")) {
        QJsonObject group;
        group.insert(QStringLiteral("id"), c.id);
        group.insert(QStringLiteral("name"), c.name);
        // The group's photo, a media id, as the service lists it.
        if (!c.avatar.isEmpty())
            group.insert(QStringLiteral("avatar"), c.avatar);
        o.insert(QStringLiteral("group"), group);
    } else {
        // The first known member who is not the viewer gives the title. In a chat with oneself
        // there is none, so the key is left out.
        for (const QString &id : c.members) {
            const auto u = s.state().users.constFind(id);
            if (id != viewerId && u != s.state().users.constEnd()) {
                o.insert(QStringLiteral("other_user"), u->toJson());
                break;
            }
        }
    }
    // New messages are appended to the store, so the last hit of this scan is the newest. The same
    // pass counts the unread ones.
    const FakeMessage *last = nullptr;
    int unread = 0;
    for (const FakeMessage &m : s.state().messages) {
        if (m.conversationId != c.id)
            continue;
        last = &m;
        // One's own messages are not counted. "delivered" still counts as unread; only "read"
        // takes a message out.
        if (m.senderId != viewerId && m.status != QLatin1String("read"))
            ++unread;
    }
    if (last)
        o.insert(QStringLiteral("last_message"), messageJson(s, *last));
    o.insert(QStringLiteral("unread_count"), unread);
    return o;
}

FakeMessage *findMessage(FakeService &s, const QString &id)
{
    for (FakeMessage &m : s.state().messages)
        if (m.id == id)
            return &m;
    return nullptr;
}

// The conversation of a message when `user` belongs to it.
const FakeConversation *memberConversation(FakeService &s, const QString &conversationId, const QString &userId)
{
    // An unknown conversation and one the user is not in both give null, so the routes answer 404
    // for either.
    const auto it = s.state().conversations.constFind(conversationId);
    if (it == s.state().conversations.constEnd() || !it->members.contains(userId))
        return nullptr;
    return &*it;
}

void pushToMembers(FakeService &s, const FakeConversation &c, const QString &type, QJsonObject payload,
                   const QString &exceptId = {})
{
    // The payload was taken by value, so the conversation id goes into this copy and the caller's
    // object stays without it.
    payload.insert(QStringLiteral("conversation_id"), c.id);
    // With the default empty exceptId every member gets the event, the one who caused it included.
    for (const QString &member : c.members)
        if (member != exceptId)
            s.pushEvent(member, type, payload);
}

Reply notFound()
{
    return FakeService::fail(404, QStringLiteral("Not found"));
}
} // namespace

// Posts a message without a request, under a status the caller picks. The sender has to be a
// member; otherwise nothing is stored or announced and the returned id is empty.
QString appendMessage(FakeService &s, const QString &conversationId, const QString &senderId, const QString &type,
                      const QString &content, const QString &status)
{
    const FakeConversation *c = memberConversation(s, conversationId, senderId);
    if (!c)
        return {};
    FakeMessage m;
    m.id = newId();
    m.conversationId = c->id;
    m.senderId = senderId;
    m.type = type;
    m.content = content;
    m.status = status;
    m.createdAt = isoNow(s);
    // Stored before it is announced, so whoever reacts to the event finds the message already in
    // place.
    s.state().messages.append(m);
    QJsonObject payload;
    payload.insert(QStringLiteral("message"), messageJson(s, m));
    // The service's own record: every member hears of it, the sender too.
    pushToMembers(s, *c, QStringLiteral("new_message"), payload);
    return m.id;
}

void registerMessagesApi(FakeService &s)
{
    s.routeAuthed("POST", QStringLiteral("/messages"), [&s](const ApiRequest &r, FakeUser &u) {
        // A missing field reads as empty text, which leads to the same 404 as an unknown
        // conversation.
        const FakeConversation *c = memberConversation(s, r.text(QStringLiteral("conversation_uuid")), u.id);
        if (!c)
            return notFound();
        const QString clientId = r.text(QStringLiteral("client_message_id"));
        // A send repeated with its client message id (a retry after a lost
        // answer) is the same message: the first copy is answered again. The
        // interface promises no such thing, so only the rich service does it.
        if (!clientId.isEmpty() && s.richMessages()) {
            // The match includes the sender, so two users may pick the same client id without
            // getting each other's message. Returning here skips both the append and the events,
            // so members hear of a retried send once.
            for (const FakeMessage &known : s.state().messages)
                if (known.senderId == u.id && known.clientMessageId == clientId)
                    return FakeService::ok(messageJson(s, known));
        }
        FakeMessage m;
        m.id = newId();
        m.clientMessageId = clientId;
        m.conversationId = c->id;
        m.senderId = u.id;
        // A request without a type is taken as plain text.
        m.type = r.text(QStringLiteral("type")).isEmpty() ? QStringLiteral("text") : r.text(QStringLiteral("type"));
        m.content = r.text(QStringLiteral("content"));
        m.mediaId = r.text(QStringLiteral("media_id"));
        m.replyTo = r.text(QStringLiteral("reply_to_uuid"));
        m.createdAt = isoNow(s);
        s.state().messages.append(m);
        // Built after the append, and used both as the answer and inside the events, so sender and
        // members see the same fields.
        const QJsonObject answer = messageJson(s, m);
        QJsonObject payload;
        payload.insert(QStringLiteral("message"), answer);
        // The others hear "new_message" while the sender is left out and gets "message_sent" on
        // their own feed below.
        pushToMembers(s, *c, QStringLiteral("new_message"), payload, u.id);
        // pushToMembers added the conversation id only to its own copy, so the sender's event
        // needs it set here.
        payload.insert(QStringLiteral("conversation_id"), c->id);
        s.pushEvent(u.id, QStringLiteral("message_sent"), payload);
        return FakeService::ok(answer);
    });

    s.routeAuthed("GET", QStringLiteral("/messages"), [&s](const ApiRequest &r, FakeUser &u) {
        // The chat pages name it "conversation_uuid"; the shared photos of a
        // person's details "conversation_id".
        QString conversationId = r.log.query.queryItemValue(QStringLiteral("conversation_uuid"));
        if (conversationId.isEmpty())
            conversationId = r.log.query.queryItemValue(QStringLiteral("conversation_id"));
        if (!memberConversation(s, conversationId, u.id))
            return notFound();
        bool valid = false;
        int limit = r.log.query.queryItemValue(QStringLiteral("limit")).toInt(&valid);
        // Unreadable, zero, negative or too large limits all become the full page: "abc", 0 and 51
        // give 50, while 20 stays 20.
        if (!valid || limit <= 0 || limit > kPageLimit)
            limit = kPageLimit;
        const QString before = r.log.query.queryItemValue(QStringLiteral("before"));
        // The `limit` messages of the conversation before `before` (before
        // none, when it names none), read from the newest end: a page costs
        // the same however long the store grows.
        const QList<FakeMessage> &all = s.state().messages;
        qsizetype end = all.size();
        // The cursor must belong to this conversation as well. An id from another chat leaves end
        // at the list's size, which gives the newest page.
        if (!before.isEmpty()) {
            for (qsizetype i = all.size() - 1; i >= 0; --i)
                if (all[i].id == before && all[i].conversationId == conversationId) {
                    end = i;
                    break;
                }
        }
        // Holds pointers into the store, which is not changed before they are turned into JSON.
        // With m1 to m5, limit 2 and before m4, end is 3; m3 and then m2 are read, and prepending
        // gives m2, m3.
        QList<const FakeMessage *> older;
        for (qsizetype i = end - 1; i >= 0 && older.size() < limit; --i)
            if (all[i].conversationId == conversationId)
                older.prepend(&all[i]);
        QJsonArray items;
        for (const FakeMessage *m : std::as_const(older))
            items.append(messageJson(s, *m, u.id));
        // The rich service sends a page oldest first, the plain one newest first. Which messages
        // are on the page is the same; m2, m3 just becomes m3, m2.
        if (!s.richMessages()) {
            QJsonArray newestFirst;
            for (qsizetype i = items.size() - 1; i >= 0; --i)
                newestFirst.append(items.at(i));
            items = newestFirst;
        }
        QJsonObject data;
        data.insert(QStringLiteral("items"), items);
        return FakeService::ok(data);
    });

    s.routeAuthed("PATCH", QStringLiteral("/messages/:id/edit"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeMessage *m = findMessage(s, r.param(QStringLiteral("id")));
        if (!m)
            return notFound();
        // Only authorship is tested, so another member gets 403 here and not 404.
        if (m->senderId != u.id)
            return FakeService::fail(403, QStringLiteral("Only the sender can edit a message"));
        m->content = r.text(QStringLiteral("content"));
        m->editedAt = isoNow(s);
        QJsonObject payload;
        payload.insert(QStringLiteral("message_uuid"), m->id);
        payload.insert(QStringLiteral("text"), m->content);
        payload.insert(QStringLiteral("edited_at"), m->editedAt);
        const QJsonObject answer = messageJson(s, *m);
        // The event goes out only while the sender is still in the conversation. It carries just
        // the new text and time, whereas the answer holds the whole message.
        if (const FakeConversation *c = memberConversation(s, m->conversationId, u.id))
            pushToMembers(s, *c, QStringLiteral("message_edited"), payload);
        return FakeService::ok(answer);
    });

    // Shared by the two routes below, which differ only in the flag. Both capture a copy of this
    // lambda, as the local one ends with this function; the service inside it is still a
    // reference.
    const auto react = [&s](const ApiRequest &r, FakeUser &u, bool add) {
        FakeMessage *m = findMessage(s, r.param(QStringLiteral("id")));
        // One null check then covers a missing message and a user outside its conversation.
        const FakeConversation *c = m ? memberConversation(s, m->conversationId, u.id) : nullptr;
        if (!c)
            return notFound();
        const QString emoji = r.text(QStringLiteral("emoji"));
        if (add) {
            if (emoji.isEmpty())
                return FakeService::fail(422, QStringLiteral("The emoji field is required."));
            // The user id is the key, so a second emoji replaces the first one.
            m->reactions.insert(u.id, emoji);
        } else if (emoji.isEmpty() || m->reactions.value(u.id) == emoji) {
            // Without an emoji, whatever the user gave is taken back. With one, it must be the
            // current reaction; naming another changes nothing and still succeeds.
            m->reactions.remove(u.id);
        }
        QJsonObject payload;
        payload.insert(QStringLiteral("message_uuid"), m->id);
        // Sends the full list after the change, not the difference, so a receiver can replace what
        // it has. No viewer is given because everyone gets the same payload.
        payload.insert(QStringLiteral("reactions"), reactionsOf(s, *m));
        pushToMembers(s, *c, QStringLiteral("message_reaction"), payload);
        return FakeService::ok();
    };
    s.routeAuthed("POST", QStringLiteral("/messages/:id/react"),
                  [react](const ApiRequest &r, FakeUser &u) { return react(r, u, true); });
    s.routeAuthed("DELETE", QStringLiteral("/messages/:id/react"),
                  [react](const ApiRequest &r, FakeUser &u) { return react(r, u, false); });

    s.routeAuthed("DELETE", QStringLiteral("/messages/:id"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeMessage *m = findMessage(s, r.param(QStringLiteral("id")));
        // Membership comes first, so an outsider gets 404, and only a member who is not the sender
        // gets the 403 below.
        if (!m || !memberConversation(s, m->conversationId, u.id))
            return notFound();
        if (m->senderId != u.id)
            return FakeService::fail(403, QStringLiteral("Only the sender can delete a message"));
        // Kept as deleted: every member's next page shows it so (the feed has
        // no deletion event).
        m->deleted = true;
        // The entry itself stays in the list, so it still works as a "before" cursor and replies
        // to it still find their quote, now without text.
        m->content.clear();
        m->mediaId.clear();
        m->reactions.clear();
        return FakeService::ok();
    });

    s.routeAuthed("PATCH", QStringLiteral("/messages/bulk-status"), [&s](const ApiRequest &r, FakeUser &u) {
        const FakeConversation *c = memberConversation(s, r.text(QStringLiteral("conversation_uuid")), u.id);
        if (!c)
            return notFound();
        const QString status = r.text(QStringLiteral("status"));
        if (status != QLatin1String("read") && status != QLatin1String("delivered"))
            return FakeService::fail(422, QStringLiteral("Invalid status."));
        // Maps each sender to the latest of their messages that changed. The scan runs from old to
        // new and insert overwrites, so if m1 and m3 are by a and m2 by b, a ends with m3 and b
        // with m2.
        QHash<QString, QString> lastBySender;
        for (FakeMessage &m : s.state().messages) {
            // One's own messages and those already read are passed over, so a bulk "delivered"
            // cannot take "read" back.
            if (m.conversationId != c->id || m.senderId == u.id || m.status == QLatin1String("read"))
                continue;
            // "delivered" only moves messages up from "sent"; "read" applies to whatever is not
            // read yet.
            if (status == QLatin1String("delivered") && m.status != QLatin1String("sent"))
                continue;
            m.status = status;
            lastBySender.insert(m.senderId, m.id);
        }
        // Each sender gets one event however many of their messages changed, with "bulk" set to
        // mark that it stands for the earlier ones too. If nothing changed, no event is sent.
        for (auto it = lastBySender.begin(); it != lastBySender.end(); ++it) {
            QJsonObject payload;
            payload.insert(QStringLiteral("message_uuid"), it.value());
            payload.insert(QStringLiteral("conversation_id"), c->id);
            payload.insert(QStringLiteral("bulk"), true);
            s.pushEvent(it.key(), status == QLatin1String("read") ? QStringLiteral("message_read") : QStringLiteral("message_delivered"),
                        payload);
        }
        return FakeService::ok();
    });

    s.routeAuthed("PATCH", QStringLiteral("/messages/:id/status"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeMessage *m = findMessage(s, r.param(QStringLiteral("id")));
        if (!m || !memberConversation(s, m->conversationId, u.id))
            return notFound();
        const QString status = r.text(QStringLiteral("status"));
        if (status != QLatin1String("read") && status != QLatin1String("delivered"))
            return FakeService::fail(422, QStringLiteral("Invalid status."));
        // The status was checked before this, so an invalid one is refused even for one's own
        // message.
        if (m->senderId == u.id)
            return FakeService::ok(); // one's own receipts change nothing
        m->status = status;
        QJsonObject payload;
        payload.insert(QStringLiteral("message_uuid"), m->id);
        payload.insert(QStringLiteral("conversation_id"), m->conversationId);
        // Only the author of the message is told; the other members of a group hear nothing of
        // this receipt.
        s.pushEvent(m->senderId,
                    status == QLatin1String("read") ? QStringLiteral("message_read") : QStringLiteral("message_delivered"),
                    payload);
        return FakeService::ok();
    });

    s.routeAuthed("GET", QStringLiteral("/conversations"), [&s](const ApiRequest &, FakeUser &u) {
        QJsonArray list;
        // Goes through the whole store and keeps the viewer's conversations, in the order of the
        // container and not by latest message.
        for (const FakeConversation &c : s.state().conversations)
            if (c.members.contains(u.id))
                list.append(conversationJson(s, c, u.id));
        QJsonObject data;
        data.insert(QStringLiteral("conversations"), list);
        return FakeService::ok(data);
    });

    s.routeAuthed("POST", QStringLiteral("/conversations"), [&s](const ApiRequest &r, FakeUser &u) {
        const QString other = r.text(QStringLiteral("user_uuid"));
        // The request says "private" even when the other user is oneself; the kind actually stored
        // is decided below.
        if (r.text(QStringLiteral("type")) != QLatin1String("private") || !s.state().users.contains(other))
            return FakeService::fail(422, QStringLiteral("Invalid conversation."));
        // A chat with oneself is the user's own notes, never another chat of theirs.
        const bool own = other == u.id;
        for (const FakeConversation &c : s.state().conversations) {
            // Notes must have the user as their sole member. A private chat is found from either
            // side, as the order of its two members does not matter.
            const bool match = own ? c.type == QLatin1String("saved_messages") && c.members == QStringList{u.id}
                                   : c.type == QLatin1String("private") && c.members.contains(u.id)
                                         && c.members.contains(other);
            // Opening a chat again returns the existing one, so a pair of users does not end up
            // with two.
            if (match)
                return FakeService::ok(conversationJson(s, c, u.id));
        }
        FakeConversation c;
        c.id = newId();
        c.type = own ? QStringLiteral("saved_messages") : QStringLiteral("private");
        c.members = {u.id};
        // The user's own id is already in the list, so adding it for notes would list the same
        // person twice and break the comparison above.
        if (!own)
            c.members.append(other);
        c.createdBy = u.id;
        s.state().conversations.insert(c.id, c);
        return FakeService::ok(conversationJson(s, c, u.id));
    });

    s.routeAuthed("POST", QStringLiteral("/groups"), [&s](const ApiRequest &r, FakeUser &u) {
        const QString name = r.text(QStringLiteral("name"));
        if (name.trimmed().isEmpty())
            return FakeService::fail(422, QStringLiteral("The name field is required."));
        FakeConversation c;
        c.id = newId();
        c.type = QStringLiteral("group");
        c.name = name;
        c.description = r.text(QStringLiteral("description"));
        c.members = {u.id};
        // Starting with the creator in the list means that their own id, ids sent twice and
        // unknown users are all dropped by the one check. A group with nobody else in it is
        // allowed.
        for (const QJsonValue &v : r.body().value(QStringLiteral("member_uuids")).toArray()) {
            const QString id = v.toString();
            if (s.state().users.contains(id) && !c.members.contains(id))
                c.members.append(id);
        }
        c.createdBy = u.id;
        s.state().conversations.insert(c.id, c);
        return FakeService::ok(conversationJson(s, c, u.id));
    });

    s.routeAuthed("DELETE", QStringLiteral("/conversations/:id"), [&s](const ApiRequest &r, FakeUser &u) {
        auto it = s.state().conversations.find(r.param(QStringLiteral("id")));
        if (it == s.state().conversations.end() || !it->members.contains(u.id))
            return notFound();
        // Deleting only leaves the conversation; it goes once nobody is in it.
        it->members.removeAll(u.id);
        if (it->members.isEmpty()) {
            // The id is copied out first because erase destroys the conversation it sits in, and
            // removing the messages still needs it.
            const QString id = it->id;
            s.state().conversations.erase(it);
            s.state().messages.removeIf([&id](const FakeMessage &m) { return m.conversationId == id; });
        }
        return FakeService::ok();
    });

    // Clearing a chat removes its messages.
    s.routeAuthed("DELETE", QStringLiteral("/conversations/:id/clear"), [&s](const ApiRequest &r, FakeUser &u) {
        const QString id = r.param(QStringLiteral("id"));
        if (!memberConversation(s, id, u.id))
            return notFound();
        // There is one store for all members, so the messages disappear for everyone, while the
        // conversation and its members stay.
        s.state().messages.removeIf([&id](const FakeMessage &m) { return m.conversationId == id; });
        return FakeService::ok();
    });

    s.routeAuthed("POST", QStringLiteral("/conversations/:id/typing"), [&s](const ApiRequest &r, FakeUser &u) {
        const FakeConversation *c = memberConversation(s, r.param(QStringLiteral("id")), u.id);
        if (!c)
            return notFound();
        QJsonObject payload;
        payload.insert(QStringLiteral("user_id"), u.id);
        // A missing value or one that is not a boolean counts as false, meaning the user has
        // stopped typing.
        payload.insert(QStringLiteral("is_typing"), r.body().value(QStringLiteral("is_typing")).toBool());
        // Nothing is stored about typing; it exists only as this event, which the typist does not
        // receive.
        pushToMembers(s, *c, QStringLiteral("typing"), payload, u.id);
        return FakeService::ok();
    });
}

} // namespace nolu::test::fake
