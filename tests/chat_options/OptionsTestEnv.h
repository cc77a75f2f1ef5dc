#pragma once

// A chat of asha and ben against the fake service, a second conversation
// ("Team", asha and carol) to forward into, and the holders and conversation
// list the options sheet works with.

#include "chat_state/ChatTestEnv.h"

#include "core/di/Container.h"
#include "core/services/ChatLockService.h"
#include "core/storage/SettingsStore.h"
#include "features/chat/state/ChatProviderFamily.h"
#include "features/conversations/state/ConversationsNotifier.h"

namespace nolu::test {

struct OptionsEnv : ChatEnv {
    Account carol;
    QString teamId;
    // Both live in the container, where the screens' controllers find them.
    ChatProviderFamily *family = nullptr;
    ConversationsNotifier *conversations = nullptr;

    OptionsEnv()
    {
        carol = fake.addUser({.username = QStringLiteral("carol")});
        FakeConversation team;
        team.id = fake::newId();
        team.type = QStringLiteral("group");
        team.name = QStringLiteral("Team");
        team.members = {asha.id, carol.id};
        team.createdBy = asha.id;
        fake.state().conversations.insert(team.id, team);
        teamId = team.id;
        auto ownFamily = std::make_unique<ChatProviderFamily>(
            [this](const QString &id) { return client->chat(id, asha.id); });
        family = ownFamily.get();
        Container::instance().override<ChatProviderFamily>(std::move(ownFamily));
        auto list = std::make_unique<ConversationsNotifier>(
            *client->conversations, *client->events,
            [] { return true; }, std::chrono::hours(1));
        conversations = list.get();
        Container::instance().override<ConversationsNotifier>(std::move(list));
        // Signed in as asha: her (empty) lock lists are known.
        SettingsStore::setAccount(asha.id);
        async::waitFor(ChatLockService::instance().init());
    }
    ~OptionsEnv()
    {
        ChatLockService::instance().reset();
        SettingsStore::setAccount(QString());
        // Before the client they use goes.
        Container::instance().reset<ConversationsNotifier>();
        Container::instance().reset<ChatProviderFamily>();
    }

    ChatNotifier &current() { return family->of(chatId); }

    // A message put straight into the current chat's state.
    MessageModel add(MessageModel m)
    {
        current().addNewMessage(m);
        return m;
    }
};

inline MessageModel message(const QString &id, const QString &type, std::optional<QString> text,
                            std::optional<QString> mediaId = std::nullopt)
{
    MessageModel m;
    m.id = id;
    m.type = type;
    m.text = std::move(text);
    m.mediaId = std::move(mediaId);
    return m;
}

} // namespace nolu::test
