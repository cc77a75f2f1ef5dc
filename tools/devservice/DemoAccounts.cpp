/*
 * Fills a FakeService with the data a developer sees at first start, and answers lookups in the
 * fixed account table. seed() walks that table, registers each account and collects a map from
 * username to the id the service gave it; contacts and conversations are then built from that map,
 * so the accounts must come first. publishVersion() stands apart from seeding: main.cpp calls it
 * at each start, restored state or not, and again when "update" is typed.
 */
#include "DemoAccounts.h"

#include "fake/FakeService.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>

namespace nolu::devservice {

// The list is built on the first call and lives until the program ends, so references and pointers
// into it stay good.
const QList<DemoAccount> &demoAccounts()
{
    // Values follow the field order of DemoAccount: username, password, displayName, phone, email,
    // twoFactor. Phone and email are both QString, so swapping them would still compile.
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

// Matches the username exactly, case included. The result points into the shared list, so the
// caller must not delete it; an unknown name gives nullptr, which the approve command reports as
// an unknown demo user.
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
    // Must be a username from demoAccounts(), because the approve command looks it up there. This
    // account has twoFactor off, so its password alone gets a token.
    return QStringLiteral("ravi");
}

QString demoSecondFactorCode()
{
    // Asked of the service rather than repeated here, so the approve command's default cannot
    // drift from it.
    return nolu::test::FakeService::defaultTwoFactorCode();
}

namespace {
// A few conversations among the demo accounts, so a first sign-in has
// something to open. Texts are plain: the app shows them as they are.
void seedConversations(nolu::test::FakeService &service, const QHash<QString, QString> &ids)
{
    // Read once, so the gaps between messages are exactly the differences of their minutesAgo
    // values.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Captured by reference and shared by all message() calls, which number the nine messages
    // demo-1 to demo-9 across conversations.
    int serial = 0;
    auto conversation = [&](const QString &id, const QString &type, const QString &name, const QStringList &members) {
        QList<QString> memberIds;
        // Names must be keys of ids: value() returns an empty string for an unknown one, with no
        // error. The first name listed also becomes the creator.
        for (const auto &m : members)
            memberIds.append(ids.value(m));
        service.state().conversations.insert(id, nolu::test::FakeConversation{
                                                     .id = id,
                                                     .type = type,
                                                     .name = name,
                                                     .members = memberIds,
                                                     .createdBy = memberIds.value(0)});
    };
    auto message = [&](const QString &conversationId, const QString &sender, const QString &text, int minutesAgo) {
        nolu::test::FakeMessage m;
        m.id = QStringLiteral("demo-%1").arg(++serial);
        m.conversationId = conversationId;
        m.senderId = ids.value(sender);
        m.type = QStringLiteral("text");
        m.content = text;
        m.status = QStringLiteral("read");
        // Counts back in seconds: 1500 minutes becomes -90000 s, 25 hours before now. The time is
        // UTC, so the ISO text ends in Z.
        m.createdAt = now.addSecs(-60 * minutesAgo).toString(Qt::ISODate);
        service.state().messages.append(m);
    };
    conversation(QStringLiteral("demo-asha-ravi"), QStringLiteral("private"), {}, {"asha", "ravi"});
    conversation(QStringLiteral("demo-asha-meera"), QStringLiteral("private"), {}, {"asha", "meera"});
    conversation(QStringLiteral("demo-ravi-meera"), QStringLiteral("private"), {}, {"ravi", "meera"});
    conversation(QStringLiteral("demo-trip"), QStringLiteral("group"), QStringLiteral("Weekend Trip"),
                 {"asha", "ravi", "meera"});
    // Calls run from oldest to newest, which leaves the appended list in time order.
    message(QStringLiteral("demo-asha-ravi"), QStringLiteral("asha"), QStringLiteral("Are we still on for lunch?"), 1500);
    message(QStringLiteral("demo-asha-ravi"), QStringLiteral("ravi"), QStringLiteral("Yes! 1 pm at the usual place."), 1490);
    message(QStringLiteral("demo-asha-ravi"), QStringLiteral("asha"), QStringLiteral("Great, see you there 🙂"), 1485);
    message(QStringLiteral("demo-asha-meera"), QStringLiteral("meera"), QStringLiteral("Can you send me the slides?"), 300);
    message(QStringLiteral("demo-asha-meera"), QStringLiteral("asha"), QStringLiteral("Sure, after the meeting."), 290);
    message(QStringLiteral("demo-ravi-meera"), QStringLiteral("meera"), QStringLiteral("Thanks for yesterday!"), 120);
    message(QStringLiteral("demo-trip"), QStringLiteral("ravi"), QStringLiteral("Who is driving on Saturday?"), 45);
    message(QStringLiteral("demo-trip"), QStringLiteral("meera"), QStringLiteral("I can, my car has room for four."), 30);
    message(QStringLiteral("demo-trip"), QStringLiteral("asha"), QStringLiteral("Perfect. I'll bring snacks."), 12);
}
} // namespace

// Replaces the whole version document, so a later call with newer false withdraws an offered
// update.
void publishVersion(nolu::test::FakeService &service, const QString &versionName, int build, bool newer)
{
    QJsonObject doc{{QStringLiteral("version"), versionName},
                    {QStringLiteral("build"), build},
                    {QStringLiteral("changelog"), QStringLiteral("Bug fixes and performance improvements.")}};
    if (newer) {
        // For example, "1.2.0" with build 7 is offered as "1.2.0-demo", build 8, in
        // nolu-setup-1.2.0-demo.exe.
        const QString name = versionName + QStringLiteral("-demo");
        const QByteArray installer = QByteArrayLiteral("NOLU Messenger demo installer ") + name.toUtf8() + '\n';
        const QString file = QStringLiteral("nolu-setup-%1.exe").arg(name);
        // Stored under the bare file name; the URL below adds the /downloads/ prefix to the same
        // name, so the two must change together.
        service.state().downloads.insert(file, installer);
        doc.insert(QStringLiteral("version"), name);
        doc.insert(QStringLiteral("build"), build + 1);
        doc.insert(QStringLiteral("windows_setup_url"), QStringLiteral("/downloads/") + file);
        // Hashed from the very bytes stored above, so the digest follows any change to the
        // installer text.
        doc.insert(QStringLiteral("windows_sha256"),
                   QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()));
        doc.insert(QStringLiteral("changelog"), QStringLiteral("A demo build served by the dev service."));
    }
    service.state().versionDocument = doc;
}

// main.cpp calls this only when no saved state was restored.
void seed(nolu::test::FakeService &service)
{
    QHash<QString, QString> ids;
    for (const auto &a : demoAccounts()) {
        const auto account = service.addUser({.username = a.username,
                                              .password = a.password,
                                              .displayName = a.displayName,
                                              .email = a.email,
                                              .phone = a.phone,
                                              .about = QStringLiteral("Hey there! I am using NOLU."),
                                              .twoFactor = a.twoFactor});
        service.revokeToken(account.token); // sessions come from signing in
        // account is a local const result, so the flag is set through the pointer the service
        // hands out for that id.
        if (auto *u = service.user(account.id))
            u->isVerified = true;
        ids.insert(a.username, account.id);
    }
    // Everyone has the others as saved contacts, so the group screens have people to offer.
    for (const QString &id : ids) {
        // Starts from all the ids and drops the owner's: asha gets ravi and meera. QHash has no
        // fixed order, so neither has the contact list.
        QList<QString> others = ids.values();
        others.removeAll(id);
        service.state().contacts.insert(id, others);
    }
    seedConversations(service, ids);
}

} // namespace nolu::devservice
