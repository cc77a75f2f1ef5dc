#include "DemoAccounts.h"

#include "fake/FakeService.h"

namespace nolu::devservice {

const QList<DemoAccount> &demoAccounts()
{
    static const QList<DemoAccount> accounts{
        {QStringLiteral("asha"), QStringLiteral("demo-asha-1"), QStringLiteral("Asha Verma"), QStringLiteral("9876500001"),
         QStringLiteral("asha@demo.nolu.test"), false},
        {QStringLiteral("ravi"), QStringLiteral("demo-ravi-1"), QStringLiteral("Ravi Kumar"), QStringLiteral("9876500002"),
         QStringLiteral("ravi@demo.nolu.test"), false},
        {QStringLiteral("meera"), QStringLiteral("demo-meera-1"), QStringLiteral("Meera Iyer"), QStringLiteral("9876500003"),
         QStringLiteral("meera@demo.nolu.test"), true},
    };
    return accounts;
}

const DemoAccount *demoAccount(const QString &username)
{
    for (const auto &a : demoAccounts()) {
        if (a.username == username)
            return &a;
    }
    return nullptr;
}

QString defaultApprover()
{
    return QStringLiteral("ravi");
}

void seed(nolu::test::FakeService &service)
{
    QList<QString> ids;
    for (const auto &a : demoAccounts()) {
        const auto account = service.addUser({.username = a.username,
                                              .password = a.password,
                                              .displayName = a.displayName,
                                              .email = a.email,
                                              .phone = a.phone,
                                              .about = QStringLiteral("Hey there! I am using NOLU."),
                                              .twoFactor = a.twoFactor});
        service.revokeToken(account.token); // sessions come from signing in
        if (auto *u = service.user(account.id))
            u->isVerified = true;
        ids.append(account.id);
    }
    // Everyone has the others as saved contacts, so the group screens have people to offer.
    for (const QString &id : ids) {
        QList<QString> others = ids;
        others.removeAll(id);
        service.state().contacts.insert(id, others);
    }
}

} // namespace nolu::devservice
