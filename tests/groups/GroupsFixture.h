/*
 * Builds a complete signed-in setup in its constructor and hands controllers callbacks that either
 * return the fixture's own objects or record the request in public fields for a test to inspect.
 * The callbacks capture the fixture's address, so it must stay in place and outlive whatever holds
 * the deps. Groups and private chats are written straight into the fake's state, without a
 * request, so they can be added before a controller loads.
 */
#pragma once

// A signed-in user with a few people around them on the fake service, the
// repositories over its own API client, a contact-name service over memory and
// a scripted image picker, and deps for the group controllers built from them.

#include "api/ApiTestEnv.h"
#include "fake/FakeService.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/media/FakeImagePicker.h"
#include "core/services/ContactNameService.h"
#include "core/storage/TokenStorage.h"
#include "features/conversations/data/ConversationRepository.h"
#include "features/groups/ui/CreateGroupController.h"
#include "features/groups/data/GroupRepository.h"
#include "features/groups/ui/GroupInfoController.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace nolu::test {

class MemoryNameStore : public ContactNameStore {
public:
    // A key never saved gives nullopt, while a name saved as an empty string comes back as a
    // present, empty value.
    std::optional<QString> getContactName(const QString &key) override
    {
        const auto it = names.constFind(key);
        return it == names.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    // The parameters are taken by value so the coroutine owns them. Saving a key again replaces
    // its name.
    QCoro::Task<> saveContactName(QString key, QString name) override
    {
        names.insert(key, name);
        co_return;
    }
    QHash<QString, QString> names;
};

struct GroupsFixture {
    // The declaration order sets the teardown: repositories go before the client they refer to,
    // and the client before the service.
    FakeService fake;
    std::unique_ptr<ApiTestEnv> env;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ConversationRepository> conversations;
    std::unique_ptr<GroupRepository> groups;
    // Points into the store owned by the name service, so a test can reach its hash; it is valid
    // only as long as that service lives.
    MemoryNameStore *nameStore = nullptr;
    std::unique_ptr<ContactNameService> names;
    FakeImagePicker picker;
    QTemporaryDir dir;
    Account me, ravi, meera, kiran, zoya;
    // This and the fields below record what controllers asked for, in call order; no navigation
    // takes place.
    QList<QPair<QString, QVariantMap>> replaced;
    QStringList pushed;
    int pops = 0;
    QStringList left;

    GroupsFixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        env = std::make_unique<ApiTestEnv>(fake.origin());
        me = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha Verma")});
        ravi = fake.addUser({.username = QStringLiteral("ravi"), .displayName = QStringLiteral("Ravi Kumar"), .phone = QStringLiteral("9876500001")});
        // The lower-case name makes sorting visible: ignoring case it falls between Kiran Rao and
        // Ravi Kumar, but by character code it comes after Zoya Khan.
        meera = fake.addUser({.username = QStringLiteral("meera"), .displayName = QStringLiteral("meera iyer")});
        kiran = fake.addUser({.username = QStringLiteral("kiran"), .displayName = QStringLiteral("Kiran Rao")});
        zoya = fake.addUser({.username = QStringLiteral("zoya"), .displayName = QStringLiteral("Zoya Khan")});
        async::waitFor(TokenStorage().saveToken(me.token));
        ApiClientOptions options;
        options.baseUrl = fake.baseUrl();
        client = std::make_unique<ApiClient>(TokenStorage(), options);
        conversations = std::make_unique<ConversationRepository>(*client);
        groups = std::make_unique<GroupRepository>(*client);
        auto store = std::make_unique<MemoryNameStore>();
        // The pointer is taken before the move, which leaves the local owner empty.
        nameStore = store.get();
        names = std::make_unique<ContactNameService>(std::move(store));
    }

    // The callbacks look the objects up when called, not when the deps are made. A replace is
    // stored with its path and extras.
    CreateGroupDeps createDeps()
    {
        CreateGroupDeps d;
        d.conversations = [this]() -> ConversationRepository & { return *conversations; };
        d.groups = [this]() -> GroupRepository & { return *groups; };
        d.names = [this]() -> ContactNameService & { return *names; };
        d.picker = [this]() -> ImagePicker & { return picker; };
        d.replace = [this](QString path, QVariantMap extras) { replaced.append({path, extras}); };
        return d;
    }

    // The own id is read from the account at each call. Push, pop and leave are told apart by
    // separate records.
    GroupInfoDeps infoDeps()
    {
        GroupInfoDeps d;
        d.groups = [this]() -> GroupRepository & { return *groups; };
        d.ownId = [this]() -> std::optional<QString> { return me.id; };
        d.picker = [this]() -> ImagePicker & { return picker; };
        d.push = [this](QString path) { pushed.append(path); };
        d.pop = [this] { ++pops; };
        d.left = [this](QString groupId) { left.append(groupId); };
        return d;
    }

    // A group owned by `owner` with these members (owner first) and admins.
    QString addGroup(const QString &id, const QString &name, const QString &owner, const QStringList &others,
                     const QStringList &admins = {})
    {
        // With owner A, others B and C, and admins B, the members are A, B, C and B has the admin
        // role. The owner gets no role entry and is marked by createdBy; naming someone as admin
        // does not make them a member.
        FakeConversation c{.id = id, .type = QStringLiteral("group"), .name = name, .members = {owner}, .createdBy = owner};
        c.members.append(others);
        for (const QString &a : admins)
            c.roles.insert(a, QStringLiteral("admin"));
        fake.state().conversations.insert(id, c);
        return id;
    }
    // The signed-in user is both the first member and the creator.
    void addPrivate(const QString &id, const QString &other)
    {
        fake.state().conversations.insert(id, FakeConversation{.id = id,
                                                               .type = QStringLiteral("private"),
                                                               .members = {me.id, other},
                                                               .createdBy = me.id});
    }

    PickedImage photo()
    {
        QImage image(40, 40, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        image.fill(Qt::darkCyan);
        PickOptions options;
        auto stored = ImagePicker::storeScaled(image, options);
        return *stored;
    }
};

} // namespace nolu::test
