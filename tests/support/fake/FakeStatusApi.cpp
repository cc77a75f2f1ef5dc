// Statuses: the groups of every user with statuses (the signed-in user's
// first), posting text and media statuses, views, reactions, deletion and
// the viewers of an own status.

#include "fake/FakeService.h"

#include <QDateTime>
#include <QJsonArray>

namespace nolu::test::fake {

namespace {
// Takes the time from the service's own clock, so statuses and views agree with everything else
// timed by nowMs. A value of 0 gives "1970-01-01T00:00:00.000Z".
QString stamp(FakeService &s)
{
    return QDateTime::fromMSecsSinceEpoch(s.nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
}

// The pointer leads into the state's list, so a change made through it is stored at once. It must
// not be kept across an append or a removal, which may move the elements. An unknown id gives
// nullptr.
FakeStatus *findStatus(FakeService &s, const QString &id)
{
    for (auto &status : s.state().statuses)
        if (status.id == id)
            return &status;
    return nullptr;
}

// The result depends on who asks: "is_viewed" is true only if viewerId is among the recorded
// views. An owner's own view is not recorded, so their own items report false.
QJsonObject itemJson(const FakeStatus &st, const QString &viewerId)
{
    bool viewed = false;
    for (const auto &v : st.views)
        viewed = viewed || v.first == viewerId;
    QJsonObject o{{QStringLiteral("id"), st.id},
                  {QStringLiteral("bg_color"), st.bgColor},
                  {QStringLiteral("views_count"), qint64(st.views.size())},
                  {QStringLiteral("created_at"), st.createdAt},
                  {QStringLiteral("is_viewed"), viewed},
                  {QStringLiteral("expires_at"), QJsonValue::Null}};
    // Empty strings are sent as null, so a text status has null media fields and a media status
    // has null text. Both branches are wrapped in QJsonValue to give the conditional one common
    // type.
    o.insert(QStringLiteral("text_content"), st.textContent.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(st.textContent));
    o.insert(QStringLiteral("media_id"), st.mediaId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(st.mediaId));
    o.insert(QStringLiteral("media_type"), st.mediaType.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(st.mediaType));
    return o;
}

Reply notFound()
{
    return FakeService::fail(404, QStringLiteral("Status not found."), QStringLiteral("NOT_FOUND"));
}
} // namespace

// As in the settings API, the handlers keep a reference to s, which must outlive the routes. Those
// working on one status look it up anew for each request, by findStatus or by index, and answer
// 404 if it is gone.
void registerStatusApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/statuses"), [&s](const ApiRequest &, FakeUser &u) {
        // Starting with the signed-in user puts their group first. The others follow in the order
        // of their oldest status: for statuses by B, A, B, C and viewer A the order is A, B, C.
        QStringList owners{u.id};
        for (const auto &st : s.state().statuses)
            if (!owners.contains(st.userId))
                owners << st.userId;
        QJsonArray groups;
        for (const QString &owner : owners) {
            const FakeUser *user = s.user(owner);
            // Statuses whose owner no longer exists are left out, as there is no user map to send
            // with them.
            if (!user)
                continue;
            QJsonArray items;
            bool allViewed = true;
            for (const auto &st : s.state().statuses) {
                if (st.userId != owner)
                    continue;
                const QJsonObject item = itemJson(st, u.id);
                allViewed = allViewed && item.value(QStringLiteral("is_viewed")).toBool();
                items.append(item);
            }
            // This can only be the signed-in user, who was listed without a check. The other
            // owners got into the list through a status.
            if (items.isEmpty())
                continue;
            QJsonObject userJson = user->toJson();
            // The own group counts as viewed regardless of its items, which report false for their
            // owner and would otherwise mark it as unseen for good.
            groups.append(QJsonObject{{QStringLiteral("user"), userJson},
                                      {QStringLiteral("statuses"), items},
                                      {QStringLiteral("all_viewed"), owner == u.id || allViewed}});
        }
        return FakeService::ok(groups);
    });

    s.routeAuthed("POST", QStringLiteral("/statuses"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeStatus st;
        st.id = newId();
        st.userId = u.id;
        st.createdAt = stamp(s);
        st.mediaId = r.text(QStringLiteral("media_id"));
        // The media id alone decides the kind of status. If one is given, text and background
        // colour in the request are ignored.
        if (st.mediaId.isEmpty()) {
            st.textContent = r.text(QStringLiteral("text_content"));
            // Trimming serves the test only: blank text is refused, but accepted text is stored
            // with its outer spaces.
            if (st.textContent.trimmed().isEmpty())
                return FakeService::fail(422, QStringLiteral("The text content field is required."),
                                         QStringLiteral("VALIDATION_ERROR"));
            st.bgColor = r.text(QStringLiteral("bg_color"));
            if (st.bgColor.isEmpty())
                st.bgColor = QStringLiteral("#1A237E");
        } else {
            // The media must already be stored, so it has to be uploaded before the status that
            // shows it.
            if (!s.state().media.contains(st.mediaId))
                return FakeService::fail(422, QStringLiteral("Unknown media."), QStringLiteral("VALIDATION_ERROR"));
            st.mediaType = r.text(QStringLiteral("media_type"));
            st.bgColor = QStringLiteral("#000000");
        }
        // Appended after the last check, so a refused request leaves no trace, and at the end,
        // which keeps the list oldest first.
        s.state().statuses.append(st);
        return FakeService::ok(itemJson(st, u.id), QStringLiteral("Status posted."));
    });

    s.routeAuthed("POST", QStringLiteral("/statuses/:id/view"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeStatus *st = findStatus(s, r.param(QStringLiteral("id")));
        if (!st)
            return notFound();
        bool seen = false;
        for (const auto &v : st->views)
            seen = seen || v.first == u.id;
        // A repeated view keeps the first time and does not raise "views_count". Owners are not
        // counted either, yet both cases still answer ok, so a client may report a view without
        // checking first.
        if (!seen && st->userId != u.id)
            st->views.append({u.id, stamp(s)});
        return FakeService::ok();
    });

    s.routeAuthed("POST", QStringLiteral("/statuses/:id/react"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeStatus *st = findStatus(s, r.param(QStringLiteral("id")));
        if (!st)
            return notFound();
        const QString emoji = r.text(QStringLiteral("emoji"));
        if (emoji.isEmpty())
            return FakeService::fail(422, QStringLiteral("The emoji field is required."), QStringLiteral("VALIDATION_ERROR"));
        // Each user has one reaction per status: sending another emoji replaces the earlier one.
        st->reactions.insert(u.id, emoji);
        return FakeService::ok();
    });

    s.routeAuthed("DELETE", QStringLiteral("/statuses/:id"), [&s](const ApiRequest &r, FakeUser &u) {
        auto &list = s.state().statuses;
        // Runs by index because removeAt needs one. The handler returns right after the removal,
        // so the shifted list is not walked any further.
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].id != r.param(QStringLiteral("id")))
                continue;
            // The owner is checked only once the id has matched, so another user's status answers
            // 403 and an unknown id 404.
            if (list[i].userId != u.id)
                return FakeService::fail(403, QStringLiteral("Not your status."), QStringLiteral("FORBIDDEN"));
            list.removeAt(i);
            return FakeService::ok(QJsonValue::Null, QStringLiteral("Status deleted."));
        }
        return notFound();
    });

    s.routeAuthed("GET", QStringLiteral("/statuses/:id/viewers"), [&s](const ApiRequest &r, FakeUser &u) {
        FakeStatus *st = findStatus(s, r.param(QStringLiteral("id")));
        if (!st)
            return notFound();
        if (st->userId != u.id)
            return FakeService::fail(403, QStringLiteral("Not your status."), QStringLiteral("FORBIDDEN"));
        QJsonArray viewers;
        // Viewers are listed in the order of their first view.
        for (const auto &v : st->views) {
            const FakeUser *viewer = s.user(v.first);
            QJsonObject user;
            // If the viewer's account is gone, "user" stays an empty object but the entry is kept,
            // so the number of entries still equals "views_count".
            if (viewer)
                user = QJsonObject{{QStringLiteral("display_name"), viewer->displayName},
                                   {QStringLiteral("username"), viewer->username},
                                   {QStringLiteral("avatar"), viewer->profilePhoto.isEmpty()
                                                                  ? QJsonValue(QJsonValue::Null)
                                                                  : QJsonValue(viewer->profilePhoto)}};
            // The reaction is looked up by viewer, and value() gives an empty string if there is
            // none, which is sent as null. As the list is built from views, a reaction shows up
            // only for a user whose view was recorded.
            const QString reaction = st->reactions.value(v.first);
            viewers.append(QJsonObject{{QStringLiteral("user"), user},
                                       {QStringLiteral("viewed_at"), v.second},
                                       {QStringLiteral("reaction"), reaction.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                                       : QJsonValue(reaction)}});
        }
        return FakeService::ok(viewers);
    });
}

} // namespace nolu::test::fake
