// The group controllers against the fake service: what the new-group screen
// sends and shows, its picker's searches, and the group information screen's
// members, admin controls, actions, add-member candidates, edits and leaving.

#include "groups/GroupsFixture.h"

#include "core/router/Routes.h"

#include "core/ui/SnackBarHost.h"

#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
// Collects the value under one key from each row, in row order, so that a single comparison checks
// both which rows there are and how they are sorted. A row without the key gives an empty string
// instead of being skipped, which keeps positions aligned.
QStringList texts(const QList<QVariantMap> &rows, const char *key)
{
    QStringList out;
    for (const QVariantMap &r : rows)
        out << r.value(QLatin1String(key)).toString();
    return out;
}

// Wraps a members answer in the service's success envelope. It takes a QJsonValue so that a bare
// array and an object holding "members" can both be passed.
QJsonObject membersBody(const QJsonValue &data)
{
    return FakeService::okBody(data);
}
} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so requests, route
// overrides and groups start afresh every time. The controllers are built from the fixture's
// dependencies and are locals of the tests, so they are destroyed before cleanup resets the
// fixture.
class TestGroups : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupsFixture> f;

    // Returns a new-group controller whose candidates are already loaded. Overrides and phone book
    // names that should affect the list have to be in place before this call.
    std::unique_ptr<CreateGroupController> loadedCreate()
    {
        auto c = std::make_unique<CreateGroupController>(f->createDeps());
        async::waitFor(c->loadSavedContacts());
        return c;
    }
    // The group id is set before load, which takes no argument and so depends on it. load is
    // awaited whether it succeeds or fails, so a caller can also use this to look at a controller
    // whose first load failed.
    std::unique_ptr<GroupInfoController> loadedInfo(const QString &groupId)
    {
        auto c = std::make_unique<GroupInfoController>(f->infoDeps());
        c->setGroupId(groupId);
        async::waitFor(c->load());
        return c;
    }

private Q_SLOTS:
    // Gives the pickers two overlapping sources: Ravi and Meera are contacts, Ravi and Kiran are
    // private chat partners. Ravi is therefore in both, Meera only a contact and Kiran only a
    // partner, and the picker tests count on that split.
    void init()
    {
        f = std::make_unique<GroupsFixture>();
        f->fake.state().contacts.insert(f->me.id, {f->ravi.id, f->meera.id});
        f->addPrivate(QStringLiteral("c-ravi"), f->ravi.id);
        f->addPrivate(QStringLiteral("c-kiran"), f->kiran.id);
    }
    void cleanup() { f.reset(); }

    // --- New group ---

    void createIsEnabledOnlyWithSubjectAndMembers_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("members");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no subject") << "" << 1 << false;
        // Two members are ticked here so that only the blank subject can be what blocks creation.
        QTest::newRow("spaces only") << "   " << 2 << false;
        QTest::newRow("no members") << "Team" << 0 << false;
        QTest::newRow("both") << " Team " << 1 << true;
    }
    // Checks canCreate for each row, then calls createTask anyway on the refused ones, because the
    // controller has to hold the rule itself and not depend on a disabled button.
    void createIsEnabledOnlyWithSubjectAndMembers()
    {
        QFETCH(QString, subject);
        QFETCH(int, members);
        QFETCH(bool, enabled);
        auto c = loadedCreate();
        c->setSubject(subject);
        const QStringList ids{f->kiran.id, f->meera.id};
        // The count takes a prefix of ids: 0 ticks nobody, 1 ticks Kiran, 2 ticks Kiran and Meera.
        for (int i = 0; i < members; ++i)
            c->toggle(ids.at(i));
        QCOMPARE(c->canCreate(), enabled);
        QSignalSpy notices(c.get(), &CreateGroupController::notice);
        // The allowed row ends at canCreate; what a successful creation sends is covered by its
        // own test below.
        if (!enabled) {
            async::waitFor(c->createTask());
            QCOMPARE(notices.size(), 1);
            // The expected text follows the trimmed subject: "   " asks for a subject although two
            // members are ticked, while "Team" with nobody ticked asks for a member.
            QCOMPARE(notices.at(0).at(0).toString(), subject.trimmed().isEmpty() ? QStringLiteral("Please enter a group subject")
                                                                                 : QStringLiteral("Add at least one member"));
            // The refusal comes before any request, so the service never sees an incomplete group.
            QCOMPARE(f->fake.requestCount("POST", "/groups"), 0);
        }
    }

    // Each text is one character over its limit, 51 against 50 and 201 against 200. The setters
    // cut the text down instead of refusing it. No contacts are needed for this, so the controller
    // is used without loading.
    void fieldsStopAtTheirLimits()
    {
        CreateGroupController c(f->createDeps());
        c.setSubject(QString(51, QLatin1Char('s')));
        QCOMPARE(c.subject().size(), 50);
        c.setDescription(QString(201, QLatin1Char('d')));
        QCOMPARE(c.description().size(), 200);
    }

    // Follows the counters through ticking and unticking. Three ticks give "3 of 256 selected",
    // taking Kiran out leaves Ravi and Meera, and an empty selection brings the title back to "Add
    // members".
    void countsAndToggling()
    {
        auto c = loadedCreate();
        c->toggle(f->ravi.id);
        c->toggle(f->kiran.id);
        c->toggle(f->meera.id);
        QCOMPARE(c->titleLine(), QStringLiteral("3 of 256 selected"));
        QCOMPARE(c->sectionLine(), QStringLiteral("3 selected"));
        c->toggle(f->kiran.id);
        // Removing from the middle keeps the others in the order in which they were ticked.
        QCOMPARE(texts(c->selected()->rows(), "id"), (QStringList{f->ravi.id, f->meera.id}));
        // Unticking changes the flag on the row in the shown list as well, so the selection and
        // the list have to be updated together.
        QCOMPARE(c->shown()->byId(f->kiran.id).value("chosen").toBool(), false);
        QCOMPARE(c->shown()->byId(f->ravi.id).value("chosen").toBool(), true);
        c->toggle(f->ravi.id);
        c->toggle(f->meera.id);
        QCOMPARE(c->titleLine(), QStringLiteral("Add members"));
    }

    // Follows a whole creation: the group is posted first, since the avatar upload needs the id
    // from its answer, and then the chat takes the place of the new-group page. Ravi is ticked and
    // unticked, so the ids sent are Meera, then Kiran.
    void createSendsTheChosenMembersInOrderAndOpensTheChat()
    {
        auto c = loadedCreate();
        c->setSubject(QStringLiteral("  Weekend Trip "));
        c->setDescription(QStringLiteral(" Goa plans "));
        c->toggle(f->meera.id);
        c->toggle(f->ravi.id);
        c->toggle(f->kiran.id);
        c->toggle(f->ravi.id); // removed again
        // The fake picker hands out whatever answer holds, so it is filled before the pick is
        // started.
        f->picker.answer = f->photo();
        async::waitFor(c->pickAvatarTask(ImageSource::Gallery));
        QCOMPARE(f->picker.lastOptions.maxSize, QSize(800, 800));
        QCOMPARE(f->picker.lastOptions.quality, 85);
        QVERIFY(c->hasPhoto());

        async::waitFor(c->createTask());
        const auto request = f->fake.lastRequest("POST", "/groups");
        QVERIFY(request);
        // Comparing the whole object also fails on an unexpected extra key, and on a subject or
        // description sent with its outer spaces. The array comparison fixes the members' order.
        QCOMPARE(request->object(), (QJsonObject{{"name", "Weekend Trip"},
                                                 {"description", "Goa plans"},
                                                 {"member_uuids", QJsonArray{f->meera.id, f->kiran.id}}}));
        // The id is given by the service, so the group is looked up by its trimmed name. The
        // result is an iterator into the fake's live state, so no conversation should be added or
        // removed while it is in use.
        const auto created = std::find_if(f->fake.state().conversations.cbegin(), f->fake.state().conversations.cend(),
                                          [](const FakeConversation &g) { return g.name == u"Weekend Trip"; });
        QVERIFY(created != f->fake.state().conversations.cend());
        const auto upload = f->fake.lastRequest("POST", "/groups/:id/avatar");
        QVERIFY(upload);
        // The log is searched by route pattern, which matches an upload for any group. Only the
        // real path shows that the photo went to the group just made.
        QCOMPARE(upload->path, QStringLiteral("/groups/") + created->id + QStringLiteral("/avatar"));
        QCOMPARE(upload->part("avatar")->fileName, QStringLiteral("group_avatar.jpg"));
        QVERIFY(!created->avatar.isEmpty());

        // The fixture records page replacements. Exactly one is expected, carrying the chat path
        // and the extras that the chat page is opened with.
        QCOMPARE(f->replaced.size(), 1);
        QCOMPARE(f->replaced.at(0).first, Routes::chatPath(created->id));
        QCOMPARE(f->replaced.at(0).second, (QVariantMap{{"name", "Weekend Trip"}, {"isGroup", true}, {"groupId", created->id}}));
        // creating stays true after a success, whereas a failed creation sets it back to false so
        // that the user can try again.
        QVERIFY(c->creating());
    }

    // A description of spaces only is trimmed to nothing and its key is then omitted, not sent as
    // "". Editing an existing group differs: there an empty description is sent.
    void blankDescriptionIsLeftOut()
    {
        auto c = loadedCreate();
        c->setSubject(QStringLiteral("Team"));
        c->setDescription(QStringLiteral("   "));
        c->toggle(f->kiran.id);
        async::waitFor(c->createTask());
        QVERIFY(!f->fake.lastRequest("POST", "/groups")->object().contains("description"));
        // Nobody picked a photo, so creation ends without an upload.
        QCOMPARE(f->fake.requestCount("POST", "/groups/:id/avatar"), 0);
    }

    void failedPhotoUploadStillOpensTheChat()
    {
        // Only the avatar route fails, so the group itself is made. The body's "disk full" is not
        // what the user reads: for this 500 the message ends in a general server error text, while
        // the 422 in the next test has its own text shown.
        f->fake.overrideRoute("POST", "/groups/:id/avatar", Override::json(500, FakeService::failBody("disk full")));
        auto c = loadedCreate();
        c->setSubject(QStringLiteral("Team"));
        c->toggle(f->kiran.id);
        f->picker.answer = f->photo();
        async::waitFor(c->pickAvatarTask(ImageSource::Gallery));
        async::waitFor(c->createTask());
        QCOMPARE(f->fake.requestCount("POST", "/groups/:id/avatar"), 1);
        // Opening the chat does not depend on the photo: the upload was tried once, failed, and
        // the replacement still took place.
        QCOMPARE(f->replaced.size(), 1);
        // The group opens, and the missing photo is said, not only logged.
        QCOMPARE(snackBarHostProvider().message(),
                 CreateGroupController::kPhotoNotUploaded + QStringLiteral("Server error. Please try again shortly."));
        QCOMPARE(snackBarHostProvider().kind(), QStringLiteral("error"));
    }

    void failedCreationIsShownAndKeepsTheEntries()
    {
        // The override answers one request only, so the second createTask below reaches the fake's
        // normal route and succeeds.
        f->fake.overrideRoute("POST", "/groups",
                              Override::json(422, FakeService::failBody("Members must be contacts.", "VALIDATION_ERROR")).once());
        auto c = loadedCreate();
        c->setSubject(QStringLiteral("Team"));
        c->toggle(f->kiran.id);
        QSignalSpy notices(c.get(), &CreateGroupController::notice);
        async::waitFor(c->createTask());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Members must be contacts."));
        QCOMPARE(notices.at(0).at(1).toString(), QStringLiteral("error"));
        // The busy flag must be cleared on failure, as canCreate and the retry would otherwise be
        // stuck with the entries still on screen.
        QVERIFY(!c->creating());
        QVERIFY(c->canCreate());
        QCOMPARE(c->subject(), QStringLiteral("Team"));
        QCOMPARE(c->selectedCount(), 1);
        QVERIFY(f->replaced.isEmpty());
        // The same entries go through on the second try.
        async::waitFor(c->createTask());
        QCOMPARE(f->replaced.size(), 1);
    }

    // Shows how the two sources are merged: Ravi arrives from both but gets one row, and the sort
    // uses the name on screen, "Ravi (Work)", not the account's own name. Compared without regard
    // to case the order is k, m, r; a plain character comparison would put "Ravi" ahead of
    // "meera".
    void pickerListsContactsAndPartnersOnceSortedByTheirShownName()
    {
        // Ravi is in the phone book under another name.
        f->nameStore->names.insert(QStringLiteral("9876500001"), QStringLiteral("Ravi (Work)"));
        auto c = loadedCreate();
        // Ravi is a contact and a partner; meera sorts among capitals by lower case.
        QCOMPARE(texts(c->shown()->rows(), "name"),
                 (QStringList{QStringLiteral("Kiran Rao"), QStringLiteral("meera iyer"), QStringLiteral("Ravi (Work)")}));
        // When the phone book supplies the title, the account's own name moves to the subtitle
        // behind a "~", followed by the number. Kiran has no phone book entry here and shows the
        // username with "@".
        QCOMPARE(c->shown()->byId(f->ravi.id).value("subtitle").toString(),
                 QStringLiteral("~Ravi Kumar \u2022 9876500001"));
        QCOMPARE(c->shown()->byId(f->kiran.id).value("subtitle").toString(), QStringLiteral("@kiran"));
    }

    // With the contacts request failing, the picker still lists the chat partners. Meera is
    // missing because she is known only as a contact; Kiran and Ravi come from the private chats.
    void pickerSurvivesFailedSources()
    {
        f->fake.overrideRoute("GET", "/contacts", Override::json(500, FakeService::failBody("down")));
        auto c = loadedCreate();
        QCOMPARE(texts(c->shown()->rows(), "id"), (QStringList{f->kiran.id, f->ravi.id}));
        // The loading state has to end even when one of the sources failed.
        QVERIFY(!c->loading());
    }

    // Goes through the three cases of a search: a local match, no local match, and empty text.
    // Only the second asks the service.
    void searchFiltersLocallyBeforeAskingTheServer()
    {
        auto c = loadedCreate();
        // Clears the requests made while loading, so the counts below belong to the searches
        // alone.
        f->fake.clearLog();
        // A phone number of a candidate: no request.
        async::waitFor(c->searchTask(QStringLiteral(" 98765 ")));
        // The text is trimmed to "98765", which is found inside Ravi's number 9876500001, so a
        // phone number matches as well as a name.
        QCOMPARE(texts(c->shown()->rows(), "id"), QStringList{f->ravi.id});
        QCOMPARE(f->fake.requestCount("GET", "/users/search"), 0);
        // Nobody local: the server, with the trimmed text and limit 30.
        async::waitFor(c->searchTask(QStringLiteral("Zoy ")));
        const auto search = f->fake.lastRequest("GET", "/users/search");
        QVERIFY(search);
        QCOMPARE(search->queryValue("q"), QStringLiteral("Zoy"));
        QCOMPARE(search->queryValue("limit"), QStringLiteral("30"));
        QCOMPARE(texts(c->shown()->rows(), "id"), QStringList{f->zoya.id});
        // A server result can be chosen, and shows as chosen.
        c->toggle(f->zoya.id);
        // Zoya is in neither local source, so toggling has to work on a row that came from the
        // service and mark it in the list now shown.
        QVERIFY(c->shown()->byId(f->zoya.id).value("chosen").toBool());
        // Clearing lists every candidate again without a request.
        async::waitFor(c->searchTask(QString()));
        // The list is back to Ravi, Meera and Kiran. Zoya stays out of it although she was ticked,
        // because choosing a search result does not make it a candidate.
        QCOMPARE(c->shown()->rows().size(), 3);
        // The single request is the one for "Zoy"; clearing the text added none.
        QCOMPARE(f->fake.requestCount("GET", "/users/search"), 1);
    }

    // Puts two searches in flight so that the older answer arrives last, and checks that it is
    // dropped.
    void aStaleSearchAnswerDoesNotReplaceANewerOne()
    {
        auto c = loadedCreate();
        // The delay applies to one request only, so the second search is answered without it.
        f->fake.overrideRoute("GET", "/users/search", Override::delayed(300).once());
        c->search(QStringLiteral("zoya"));
        // Waiting until the first request has arrived makes sure that it uses up the delayed
        // answer. Without this the second search could take it, and the order under test would not
        // come about.
        QVERIFY(f->fake.waitForRequest("GET", "/users/search"));
        async::waitFor(c->searchTask(QStringLiteral("asha")));
        QCOMPARE(texts(c->shown()->rows(), "id"), QStringList{f->me.id});
        // The wait of 500 ms is longer than the 300 ms delay, so the old answer has had time to
        // arrive before the list is checked again.
        QTest::qWait(500);
        QCOMPARE(texts(c->shown()->rows(), "id"), QStringList{f->me.id});
        // A dropped answer must not leave the loading state switched on.
        QVERIFY(!c->loading());
    }

    // --- Group information ---

    void membersAnswerShapes_data()
    {
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<bool>("withUser");
        QTest::newRow("list of entries with user") << false << true;
        QTest::newRow("members object") << true << true;
        QTest::newRow("entries are the users") << false << false;
    }
    // Feeds the same two members to the screen in three JSON shapes and expects the same rows from
    // each. The role sits beside "user" in the wrapped entries and among the user's own fields in
    // the flat ones, so both places have to be read.
    void membersAnswerShapes()
    {
        QFETCH(bool, wrapped);
        QFETCH(bool, withUser);
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {f->ravi.id});
        QJsonArray entries;
        for (const Account &a : {f->me, f->ravi}) {
            QJsonObject user = f->fake.user(a.id)->toJson();
            if (withUser)
                entries.append(QJsonObject{{"role", a.id == f->me.id ? "owner" : "member"}, {"user", user}});
            else {
                user.insert("role", a.id == f->me.id ? "owner" : "member");
                entries.append(user);
            }
        }
        // The answer is either {"members": [...]} or the bare array; the entries inside are built
        // the same way for both.
        const QJsonValue data = wrapped ? QJsonValue(QJsonObject{{"members", entries}}) : QJsonValue(entries);
        f->fake.overrideRoute("GET", "/groups/:id/members", Override::json(200, membersBody(data)));
        auto c = loadedInfo(QStringLiteral("g1"));
        QCOMPARE(c->memberCount(), 2);
        QCOMPARE(texts(c->members()->rows(), "name"), (QStringList{"Asha Verma", "Ravi Kumar"}));
        QCOMPARE(texts(c->members()->rows(), "id"), (QStringList{f->me.id, f->ravi.id}));
        // The own role must be found in every shape: if it were missed in the flat one, the owner
        // would lose the admin controls.
        QVERIFY(c->isAdmin());
        // The name comes from the group request, which is not overridden, so the members' shape
        // has no effect on it.
        QCOMPARE(c->name(), QStringLiteral("Design"));
    }

    void adminControlsFollowTheOwnRole_data()
    {
        QTest::addColumn<QString>("ownRole");
        QTest::addColumn<bool>("admin");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("member") << "member" << false;
    }
    // Keeps the group fixed and changes only the user's own role, to show which parts of a row
    // depend on who is looking. Menus appear on other people's rows for an owner or admin, while
    // badges and the action on offer follow each member's own role.
    void adminControlsFollowTheOwnRole()
    {
        QFETCH(QString, ownRole);
        QFETCH(bool, admin);
        // Ravi owns it; Meera is an admin; Kiran has no role at all.
        auto entry = [&](const Account &a, const QString &role) {
            // An empty role leaves the key out altogether, which stands for a service answer that
            // does not state one.
            QJsonObject e{{"user", f->fake.user(a.id)->toJson()}};
            if (!role.isEmpty())
                e.insert("role", role);
            return e;
        };
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->ravi.id, {f->me.id, f->meera.id, f->kiran.id});
        const QJsonArray entries{entry(f->ravi, "owner"), entry(f->me, ownRole), entry(f->meera, "admin"), entry(f->kiran, "")};
        f->fake.overrideRoute("GET", "/groups/:id/members", Override::json(200, membersBody(entries)));
        auto c = loadedInfo(QStringLiteral("g1"));
        QCOMPARE(c->isAdmin(), admin);
        const auto rows = c->members()->rows();
        // Badges are the role in capitals, with nothing for a plain member. For the "admin" row
        // the list is OWNER, ADMIN, ADMIN and an empty string.
        QCOMPARE(texts(rows, "badge"), (QStringList{"OWNER", ownRole == u"member" ? "" : ownRole.toUpper(), "ADMIN", ""}));
        QCOMPARE(rows.at(0).value("hasMenu").toBool(), false); // the owner's row never
        QCOMPARE(rows.at(1).value("hasMenu").toBool(), false); // nor the own row
        QCOMPARE(rows.at(1).value("isOwn").toBool(), true);
        QCOMPARE(rows.at(2).value("hasMenu").toBool(), admin);
        QCOMPARE(rows.at(3).value("hasMenu").toBool(), admin);
        // The action is filled in for a plain member too, where hasMenu is false, so hasMenu is
        // what decides whether it can be reached.
        QCOMPARE(rows.at(2).value("adminAction").toString(), QStringLiteral("dismiss_admin"));
        QCOMPARE(rows.at(3).value("adminAction").toString(), QStringLiteral("make_admin"));
        // A member without a role is treated as "member", which is why promotion is what that row
        // offers.
        QCOMPARE(rows.at(3).value("role").toString(), QStringLiteral("member"));
        // Only other rows open a profile.
        c->openMember(f->me.id);
        c->openMember(f->kiran.id);
        QCOMPARE(f->pushed, QStringList{Routes::profilePath(f->kiran.id)});
        // This group has no photo, so a tap lets an admin edit and does nothing for a member. Once
        // there is a photo the owner's tap views it, as the photo test below shows.
        QCOMPARE(c->photoTapAction(), admin ? QStringLiteral("edit") : QStringLiteral("none"));
    }

    // A successful removal takes the row out of the list already held. The owner counts as a
    // member, so the group goes from three to two.
    void removingAMemberLowersTheCountWithoutReloading()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {f->ravi.id, f->kiran.id});
        auto c = loadedInfo(QStringLiteral("g1"));
        // Drops the first load's members request from the log, so that the zero expected below can
        // only mean that no reload took place.
        f->fake.clearLog();
        QSignalSpy notices(c.get(), &GroupInfoController::notice);
        async::waitFor(c->memberActionTask(QStringLiteral("kick"), f->ravi.id, QStringLiteral("Ravi Kumar")));
        QCOMPARE(c->memberCount(), 2);
        QCOMPARE(texts(c->members()->rows(), "id"), (QStringList{f->me.id, f->kiran.id}));
        QCOMPARE(f->fake.requestCount("GET", "/groups/:id/members"), 0);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Ravi Kumar removed from group"));
        QVERIFY(!f->fake.state().conversations.value("g1").members.contains(f->ravi.id));
    }

    // Promotes and demotes Ravi, then goes through two failures. The body of each PATCH and the
    // badge after it show that the answer reached both the service and the rows.
    void roleChangesReloadAndFailuresShowTheServiceText()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {f->ravi.id});
        auto c = loadedInfo(QStringLiteral("g1"));
        QSignalSpy notices(c.get(), &GroupInfoController::notice);
        async::waitFor(c->memberActionTask(QStringLiteral("make_admin"), f->ravi.id, QStringLiteral("Ravi Kumar")));
        QCOMPARE(f->fake.lastRequest("PATCH", "/groups/:id/members/:uid/role")->object(), (QJsonObject{{"role", "admin"}}));
        // The badge is read from the members list after the task has ended, so the new role must
        // already be in the rows by then.
        QCOMPARE(c->members()->byId(f->ravi.id).value("badge").toString(), QStringLiteral("ADMIN"));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Ravi Kumar is now a Group Admin"));
        async::waitFor(c->memberActionTask(QStringLiteral("dismiss_admin"), f->ravi.id, QStringLiteral("Ravi Kumar")));
        QCOMPARE(f->fake.lastRequest("PATCH", "/groups/:id/members/:uid/role")->object(), (QJsonObject{{"role", "member"}}));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Ravi Kumar is no longer an Admin"));
        // The owner's role cannot change: the service's text is shown.
        async::waitFor(c->memberActionTask(QStringLiteral("make_admin"), f->me.id, QStringLiteral("Asha")));
        // The wording depends on the action: a refused role change shows the error text alone, and
        // a failed removal puts "Failed: " in front of it.
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("You don't have permission to do this."));
        QCOMPARE(notices.last().at(1).toString(), QStringLiteral("error"));
        // A failed removal shows "Failed: " and the error.
        f->fake.overrideRoute("DELETE", "/groups/:id/members/:uid", Override::json(500, FakeService::failBody("boom")).once());
        async::waitFor(c->memberActionTask(QStringLiteral("kick"), f->ravi.id, QStringLiteral("Ravi Kumar")));
        QVERIFY(notices.last().at(0).toString().startsWith(QStringLiteral("Failed: ")));
        // The row is taken out only after the service has agreed, so Ravi is still counted after
        // the failed removal.
        QCOMPARE(c->memberCount(), 2);
    }

    // Candidates are contacts and private chat partners, less those already in the group, each
    // listed once. All of these comparisons must use the same id, or someone known under two ids
    // would slip through.
    void addCandidatesSkipMembersAndDuplicatesByOneIdRule()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {f->meera.id});
        // Contacts: Ravi, and Meera (already in the group).
        // Conversations: Ravi again, Kiran, and a partner whose legacy "id"
        // differs from the "uuid" that names Meera.
        QJsonObject legacyMeera = f->fake.user(f->meera.id)->toJson();
        // Only "id" is changed; "uuid" still names Meera. A rule that preferred "id" would take
        // her for a stranger called legacy-7 and offer a current member again.
        legacyMeera.insert("id", "legacy-7");
        QJsonObject zoya = f->fake.user(f->zoya.id)->toJson();
        zoya.insert("display_name", "zoya lowercase");
        const QJsonArray conversations{
            QJsonObject{{"id", "c1"}, {"type", "private"}, {"other_user", f->fake.user(f->ravi.id)->toJson()}},
            QJsonObject{{"id", "c2"}, {"type", "private"}, {"other_user", f->fake.user(f->kiran.id)->toJson()}},
            QJsonObject{{"id", "c3"}, {"type", "private"}, {"other_user", legacyMeera}},
            QJsonObject{{"id", "c4"}, {"type", "private"}, {"other_user", zoya}},
            QJsonObject{{"id", "c5"}, {"type", "group"}},
        };
        // Replaces the conversations of the fixture. The "c5" entry is a group without
        // "other_user" and must give no candidate instead of an empty row.
        f->fake.overrideRoute("GET", "/conversations",
                              Override::json(200, FakeService::okBody(QJsonObject{{"conversations", conversations}})));
        auto c = loadedInfo(QStringLiteral("g1"));
        async::waitFor(c->gatherCandidatesTask());
        // Capitals sort before small letters.
        QCOMPARE(texts(c->candidates()->rows(), "id"), (QStringList{f->kiran.id, f->ravi.id, f->zoya.id}));
        // The subtitle is the phone number if there is one, otherwise the username. It has no "@"
        // here, unlike in the new-group picker.
        QCOMPARE(c->candidates()->byId(f->ravi.id).value("subtitle").toString(), QStringLiteral("9876500001"));
        QCOMPARE(c->candidates()->byId(f->kiran.id).value("subtitle").toString(), QStringLiteral("kiran"));
    }

    // The ids go out exactly in the order given, which differs from the candidates' sorted order,
    // and all in one request.
    void addingMembersSendsThemInTickOrder()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {});
        auto c = loadedInfo(QStringLiteral("g1"));
        QSignalSpy notices(c.get(), &GroupInfoController::notice);
        const QStringList ids{f->zoya.id, f->ravi.id, f->kiran.id};
        async::waitFor(c->addMembersTask(ids));
        QCOMPARE(f->fake.lastRequest("POST", "/groups/:id/members")->object(),
                 (QJsonObject{{"member_uuids", QJsonArray::fromStringList(ids)}}));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("3 member(s) added!"));
        // The owner and three new members make four, so the count is already up to date when the
        // task ends.
        QCOMPARE(c->memberCount(), 4);
        // This override has no once and stays for the rest of the test. The 422's text is shown
        // after the screen's own "Failed to add: ".
        f->fake.overrideRoute("POST", "/groups/:id/members", Override::json(422, FakeService::failBody("Group is full")));
        async::waitFor(c->addMembersTask({f->meera.id}));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Failed to add: Group is full"));
    }

    // saveDetailsTask returns whether the save went through, which tells the sheet whether to
    // close. Both fields are sent each time, so emptying the description reaches the service as
    // "".
    void editSendsBothFieldsTrimmedEvenWhenEmpty()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {});
        auto c = loadedInfo(QStringLiteral("g1"));
        QVERIFY(async::waitFor(c->saveDetailsTask(QStringLiteral(" Design Crew "), QStringLiteral(" v2 "))));
        QCOMPARE(f->fake.lastRequest("PATCH", "/groups/:id")->object(), (QJsonObject{{"name", "Design Crew"}, {"description", "v2"}}));
        // The service refuses an empty name; the sheet stays with Save enabled.
        QVERIFY(!async::waitFor(c->saveDetailsTask(QStringLiteral("  "), QString())));
        QCOMPARE(f->fake.lastRequest("PATCH", "/groups/:id")->object(), (QJsonObject{{"name", ""}, {"description", ""}}));
        // After a refusal the saving flag is cleared again, so another attempt is possible.
        QVERIFY(!c->saving());
        // QTRY allows for a name that is refreshed after the save has returned. The refused empty
        // name must not replace it.
        QTRY_COMPARE(c->name(), QStringLiteral("Design Crew"));
    }

    // The picked photo waits for Save, which sends it with the typed name.
    void aPickedPhotoIsSentWithTheNameOnSave()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {});
        auto c = loadedInfo(QStringLiteral("g1"));
        QSignalSpy notices(c.get(), &GroupInfoController::notice);
        // Nothing picked: nothing held.
        QVERIFY(!async::waitFor(c->pickPhotoTask()));
        // A pick that yields nothing returns false and leaves no photo waiting for the next Save.
        QVERIFY(c->pendingPhoto().isEmpty());
        f->picker.answer = f->photo();
        QVERIFY(async::waitFor(c->pickPhotoTask()));
        // Here the picker is asked for a width of up to 1024, while the new-group screen asks for
        // 800 by 800.
        QCOMPARE(f->picker.lastOptions.maxSize.width(), 1024);
        // Picking only holds the photo in the controller; up to this point the service has
        // received nothing.
        QCOMPARE(f->fake.requestCount("POST", "/groups/:id/avatar"), 0);
        QVERIFY(!c->pickedPhoto().isEmpty());

        QVERIFY(async::waitFor(c->saveDetailsTask(QStringLiteral("Design Crew"), QString())));
        QCOMPARE(f->fake.lastRequest("PATCH", "/groups/:id")->object().value("name").toString(),
                 QStringLiteral("Design Crew"));
        const auto upload = f->fake.lastRequest("POST", "/groups/:id/avatar");
        QVERIFY(upload);
        QVERIFY(upload->part("avatar"));
        // The upload has a second form field, "type", next to the file.
        QCOMPARE(QString::fromUtf8(upload->part("type")->data), QStringLiteral("image"));
        // The held photo is dropped after a successful upload, otherwise the next Save would send
        // it again.
        QVERIFY(c->pendingPhoto().isEmpty());
        // Name and photo were both saved, but only one notice appears, the one about the photo.
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Group photo updated"));
        QCOMPARE(c->name(), QStringLiteral("Design Crew"));
        QCOMPARE(c->photo(), f->fake.state().conversations.value("g1").avatar);
        QCOMPARE(c->photoTapAction(), QStringLiteral("view"));

        // A Save without a new photo sends none.
        QVERIFY(async::waitFor(c->saveDetailsTask(QStringLiteral("Design"), QString())));
        // The count is still the one upload from before, since nothing was picked again.
        QCOMPARE(f->fake.requestCount("POST", "/groups/:id/avatar"), 1);
    }

    // Saving is two requests, the details and then the photo, and nothing undoes the first if the
    // second fails. The result is false although the new name is already stored, and the photo is
    // held so that a further Save can finish the job.
    void aFailedPhotoKeepsTheSheetAndItsPhoto()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {});
        auto c = loadedInfo(QStringLiteral("g1"));
        QSignalSpy notices(c.get(), &GroupInfoController::notice);
        f->picker.answer = f->photo();
        QVERIFY(async::waitFor(c->pickPhotoTask()));
        f->fake.overrideRoute("POST", "/groups/:id/avatar", Override::json(413, FakeService::failBody("Too large")).once());
        QVERIFY(!async::waitFor(c->saveDetailsTask(QStringLiteral("Design Crew"), QString())));
        QVERIFY(!c->saving());
        QVERIFY(notices.last().at(0).toString().startsWith(QStringLiteral("Could not update photo: ")));
        QVERIFY(!c->pendingPhoto().isEmpty());
        QCOMPARE(f->fake.state().conversations.value("g1").name, QStringLiteral("Design Crew"));
        // The next Save sends the photo again.
        QVERIFY(async::waitFor(c->saveDetailsTask(QStringLiteral("Design Crew"), QString())));
        // Two uploads in all: the one answered with 413 and the repeat, which needed no new pick.
        QCOMPARE(f->fake.requestCount("POST", "/groups/:id/avatar"), 2);
        QVERIFY(!f->fake.state().conversations.value("g1").avatar.isEmpty());
        // The sheet opens again without an old pick.
        QVERIFY(async::waitFor(c->pickPhotoTask()));
        // The picker still holds its answer, so there is a fresh photo to discard. Without the
        // discard, a photo picked and then abandoned would go out with a later Save.
        c->discardPickedPhoto();
        QVERIFY(c->pickedPhoto().isEmpty());
    }

    // Ravi owns the group, so the user leaves as a plain member. The page is popped and the
    // departure reported only after the service has agreed.
    void leavingPopsAndAFailureIsShown()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->ravi.id, {f->me.id});
        auto c = loadedInfo(QStringLiteral("g1"));
        QSignalSpy notices(c.get(), &GroupInfoController::notice);
        f->fake.overrideRoute("POST", "/groups/:id/leave", Override::json(409, FakeService::failBody("Try later")).once());
        async::waitFor(c->leaveTask());
        // The refused attempt must change nothing: no pop, no report, only the service's text.
        QCOMPARE(f->pops, 0);
        QVERIFY(f->left.isEmpty());
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Try later"));
        async::waitFor(c->leaveTask());
        QCOMPARE(f->pops, 1);
        QCOMPARE(f->left, QStringList{QStringLiteral("g1")});
        QVERIFY(!f->fake.state().conversations.value("g1").members.contains(f->me.id));
    }

    // A reload that answers late never lands over a newer one.
    void overtakenLoadIsDropped()
    {
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {f->ravi.id});
        auto c = loadedInfo(QStringLiteral("g1"));
        QCOMPARE(c->name(), QStringLiteral("Design"));
        // The slow answer carries a different name, so it can be recognised if it is wrongly
        // applied. It is used up by the next group request, and the load after that gets the real
        // "Design".
        f->fake.overrideRoute("GET", "/groups/:id",
                              Override::json(200, FakeService::okBody(QJsonObject{{"id", "g1"}, {"name", "Old name"}}))
                                  .after(400)
                                  .once());
        auto slow = c->load();
        // The log already holds the request of the first load, so the slow one is the second.
        // Waiting for it makes sure that it has taken the override before the newer load begins.
        QVERIFY(f->fake.waitForRequest("GET", "/groups/:id", 2, 3000));
        async::waitFor(c->load());
        QCOMPARE(c->name(), QStringLiteral("Design"));
        // The overtaken load is kept and awaited, so its "Old name" has certainly arrived by the
        // final check.
        async::waitFor(std::move(slow));
        QCOMPARE(c->name(), QStringLiteral("Design"));
    }

    // Covers a failure with nothing shown yet and a failure over existing content. The first
    // leaves the screen without a group but no longer loading, and the second keeps the rows
    // already there.
    void loadFailureKeepsWhatIsShown()
    {
        f->fake.overrideRoute("GET", "/groups/:id", Override::json(404, FakeService::failBody("Group not found")).once());
        f->addGroup(QStringLiteral("g1"), QStringLiteral("Design"), f->me.id, {f->ravi.id});
        auto c = loadedInfo(QStringLiteral("g1"));
        QVERIFY(!c->loading());
        QVERIFY(!c->hasGroup());
        async::waitFor(c->load());
        QVERIFY(c->hasGroup());
        // Only the members request fails this time. The two members of the earlier load must
        // survive, not be replaced by an empty list.
        f->fake.overrideRoute("GET", "/groups/:id/members", Override::json(500, FakeService::failBody("down")));
        async::waitFor(c->load());
        QCOMPARE(c->memberCount(), 2);
    }
};

// Supplies main. The generated moc file is included after it because the Q_OBJECT class is
// declared in a .cpp file and not in a header.
QTEST_MAIN(TestGroups)
#include "tst_groups.moc"
