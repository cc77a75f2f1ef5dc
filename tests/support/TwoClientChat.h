#pragma once

// Two users of the fake service, asha and ben, with a private chat between
// them, for tests that run two clients of the real app module and shell
// (this process and a child, or two children; see ShellClients.h). Each
// desktop-link sign-in is approved as the next of them in line: the client
// started first signs in as asha, the second as ben.

#include "fake/FakeService.h"
#include "support/ShellClients.h"

#include <QStringList>

namespace nolu::test {

struct TwoClientChat {
    FakeService fake;
    Account asha, ben;
    QString chatId;
    QStringList approveAs; // who the next link sessions are approved as

    TwoClientChat()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        asha = fake.addUser({.username = QStringLiteral("asha")});
        ben = fake.addUser({.username = QStringLiteral("ben")});
        chatId = fake::newId();
        fake.state().conversations.insert(chatId, FakeConversation{.id = chatId,
                                                                   .type = QStringLiteral("private"),
                                                                   .members = {asha.id, ben.id},
                                                                   .createdBy = asha.id});
        approveAs = {asha.id, ben.id};
        QObject::connect(&fake, &FakeService::linkSessionOpened, &fake, [this](const QString &sid) {
            if (!approveAs.isEmpty())
                fake.approveLink(sid, approveAs.takeFirst());
        });
    }

    // This process's own client keeps its folders under `dir`.
    void configureThisProcess(const QString &dir) { qputenv("NOLU_CONFIG", writeConfig(dir, fake.origin()).toUtf8()); }

    int messagesOnService() const
    {
        int n = 0;
        for (const auto &m : fake.state().messages)
            n += m.conversationId == chatId ? 1 : 0;
        return n;
    }
};

} // namespace nolu::test
