// Groups (information, members, roles, photo, leaving) and what the group
// screens read besides: the saved contacts and the user search. The owner of a
// group is its creator; admins are kept in the conversation's roles. Only the
// owner and admins may change a group; anyone in it may read it or leave.

#include "fake/FakeService.h"

#include <QJsonArray>

#include <algorithm>

namespace nolu::test::fake {

namespace {

// Used for a missing group and for one the asker is not in, so an outsider cannot tell the two
// apart.
Reply notFound()
{
    return FakeService::fail(404, QStringLiteral("Group not found"));
}

Reply forbidden()
{
    return FakeService::fail(403, QStringLiteral("Only group admins can do this"), QStringLiteral("FORBIDDEN"));
}

// Ownership comes from createdBy and is tested first, so an entry in roles cannot change it.
// Anyone without an entry counts as a plain member, which is why that role is stored as no entry
// at all.
QString roleOf(const FakeConversation &c, const QString &userId)
{
    if (userId == c.createdBy)
        return QStringLiteral("owner");
    return c.roles.value(userId, QStringLiteral("member"));
}

bool isAdmin(const FakeConversation &c, const QString &userId)
{
    const QString role = roleOf(c, userId);
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

// The group the signed-in user belongs to, or null.
FakeConversation *memberGroup(FakeService &s, const ApiRequest &r, const FakeUser &u)
{
    // The result points into the stored conversation, so a handler's edits through it are kept
    // without writing anything back. A private chat with a matching id gives null as well, which
    // keeps the group routes off other kinds of conversation.
    auto it = s.state().conversations.find(r.param(QStringLiteral("id")));
    if (it == s.state().conversations.end() || it->type != QLatin1String("group") || !it->members.contains(u.id))
        return nullptr;
    return &*it;
}

QJsonObject groupJson(const FakeConversation &c)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("uuid"), c.id);
    o.insert(QStringLiteral("name"), c.name);
    o.insert(QStringLiteral("description"), c.description);
    // A group without a photo sends an explicit null, so the key is present either way.
    o.insert(QStringLiteral("avatar"), c.avatar.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(c.avatar));
    o.insert(QStringLiteral("created_by"), c.createdBy);
    o.insert(QStringLiteral("member_count"), int(c.members.size()));
    return o;
}

} // namespace

void registerGroupsApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/groups/:id"), [&s](const ApiRequest &r, FakeUser &u) {
        const FakeConversation *c = memberGroup(s, r, u);
        return c ? FakeService::ok(groupJson(*c)) : notFound();
    });

    s.routeAuthed("GET", QStringLiteral("/groups/:id/members"), [&s](const ApiRequest &r, FakeUser &u) {
        const FakeConversation *c = memberGroup(s, r, u);
        if (!c)
            return notFound();
        QJsonArray list;
        // Members without a user record are left out here but still counted by groupJson, so this
        // list can be shorter than member_count.
        for (const QString &id : c->members) {
            const auto user = s.state().users.constFind(id);
            if (user == s.state().users.constEnd())
                continue;
            list.append(QJsonObject{{QStringLiteral("role"), roleOf(*c, id)}, {QStringLiteral("user"), user->toJson()}});
        }
        return FakeService::ok(QJsonObject{{QStringLiteral("members"), list}});
    });

    s.routeAuthed("POST", QStringLiteral("/groups/:id/members"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeConversation *c = memberGroup(s, r, u);
        if (!c)
            return notFound();
        // Membership is settled before rights: an outsider gets 404, a plain member 403. The other
        // changing routes keep the same order.
        if (!isAdmin(*c, u.id))
            return forbidden();
        const QJsonValue ids = r.body().value(QStringLiteral("member_uuids"));
        if (!ids.isArray() || ids.toArray().isEmpty())
            return FakeService::fail(422, QStringLiteral("The member uuids field is required."), QStringLiteral("VALIDATION_ERROR"));
        // Unknown ids and people already in the group are passed over without an error. The check
        // looks at the list as it grows, so an id sent twice is added once.
        for (const QJsonValue &v : ids.toArray()) {
            const QString id = v.toString();
            if (s.state().users.contains(id) && !c->members.contains(id))
                c->members.append(id);
        }
        return FakeService::ok(QJsonValue::Null, QStringLiteral("Members added."));
    });

    s.routeAuthed("PATCH", QStringLiteral("/groups/:id/members/:uid/role"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeConversation *c = memberGroup(s, r, u);
        if (!c)
            return notFound();
        const QString target = r.param(QStringLiteral("uid"));
        // The creator's role is fixed, even when the creator asks. This test comes before the
        // membership test, so naming the creator gives 403 and naming a stranger gives 404.
        if (!isAdmin(*c, u.id) || target == c->createdBy)
            return forbidden();
        if (!c->members.contains(target))
            return FakeService::fail(404, QStringLiteral("Member not found"));
        const QString role = r.text(QStringLiteral("role"));
        // Only "admin" is written to roles. Going back to "member" removes the entry, and roleOf
        // then falls back to its default; any other text is refused with nothing changed.
        if (role == QLatin1String("admin"))
            c->roles.insert(target, role);
        else if (role == QLatin1String("member"))
            c->roles.remove(target);
        else
            return FakeService::fail(422, QStringLiteral("The selected role is invalid."), QStringLiteral("VALIDATION_ERROR"));
        return FakeService::ok();
    });

    s.routeAuthed("DELETE", QStringLiteral("/groups/:id/members/:uid"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeConversation *c = memberGroup(s, r, u);
        if (!c)
            return notFound();
        const QString target = r.param(QStringLiteral("uid"));
        if (!isAdmin(*c, u.id) || target == c->createdBy)
            return forbidden();
        // removeAll returns how many entries it took out, so zero means the target was not in the
        // group. An admin may name themselves here, but the creator was turned away above.
        if (!c->members.removeAll(target))
            return FakeService::fail(404, QStringLiteral("Member not found"));
        // Without this, an admin who is removed and later added again would come back with the old
        // rights.
        c->roles.remove(target);
        return FakeService::ok();
    });

    s.routeAuthed("PATCH", QStringLiteral("/groups/:id"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeConversation *c = memberGroup(s, r, u);
        if (!c)
            return notFound();
        if (!isAdmin(*c, u.id))
            return forbidden();
        const QJsonObject body = r.body();
        // A field that is absent stays as it is, so the client may send only what changed. The
        // name is checked before either field is written, so a blank name leaves the description
        // untouched too.
        if (body.contains(QStringLiteral("name"))) {
            const QString name = body.value(QStringLiteral("name")).toString();
            if (name.trimmed().isEmpty())
                return FakeService::fail(422, QStringLiteral("The name field is required."), QStringLiteral("VALIDATION_ERROR"));
            // Trimming serves the check alone; the name is stored with the spaces it was sent
            // with.
            c->name = name;
        }
        // An empty text is accepted here and clears the description, unlike the name.
        if (body.contains(QStringLiteral("description")))
            c->description = body.value(QStringLiteral("description")).toString();
        return FakeService::ok(groupJson(*c));
    });

    s.routeAuthed("POST", QStringLiteral("/groups/:id/avatar"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeConversation *c = memberGroup(s, r, u);
        if (!c)
            return notFound();
        if (!isAdmin(*c, u.id))
            return forbidden();
        // The part must exist and hold bytes; an empty upload is refused before anything is
        // stored.
        const MultipartPart *part = r.log.part("avatar");
        if (!part || part->data.isEmpty())
            return FakeService::fail(422, QStringLiteral("The avatar field is required."), QStringLiteral("VALIDATION_ERROR"));
        const MultipartPart *kind = r.log.part("type");
        // The fields are filled by position: id, uploader, file name, content type, kind, bytes.
        // The kind falls back to "image" when the form has no "type" part.
        MediaBlob blob{newId(), u.id, part->fileName, QString::fromUtf8(part->contentType),
                       kind ? QString::fromUtf8(kind->data) : QStringLiteral("image"), part->data};
        // The group keeps only the blob's id, so the blob has to be in the media store for
        // "/media/:id" to serve the photo. A new upload gets a new id and leaves the previous blob
        // in place.
        s.state().media.insert(blob.id, blob);
        c->avatar = blob.id;
        return FakeService::ok(groupJson(*c), QStringLiteral("Group photo updated."));
    });

    s.routeAuthed("POST", QStringLiteral("/groups/:id/leave"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeConversation *c = memberGroup(s, r, u);
        if (!c)
            return notFound();
        // From here on memberGroup returns null for this user, so a second leave is answered with
        // 404. The role goes as well, so joining again starts as a plain member.
        c->members.removeAll(u.id);
        c->roles.remove(u.id);
        return FakeService::ok(QJsonValue::Null, QStringLiteral("You left the group."));
    });
}

} // namespace nolu::test::fake
