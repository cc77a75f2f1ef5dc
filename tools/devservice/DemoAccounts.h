#pragma once

// The demo accounts the dev service starts with. Demo values only: they exist
// nowhere but on this developer's machine.

#include <QList>
#include <QString>

namespace nolu::test {
class FakeService;
}

namespace nolu::devservice {

struct DemoAccount {
    QString username;
    QString password;
    QString displayName;
    QString phone;
    QString email;
    bool twoFactor = false;
};

const QList<DemoAccount> &demoAccounts();
const DemoAccount *demoAccount(const QString &username);
// The account that approves desktop links unless told otherwise.
QString defaultApprover();
// The second-factor code the service accepts (a demo value, printed when issued).
QString demoSecondFactorCode();
void seed(nolu::test::FakeService &service);
// The version document of the app's own build; with `newer`, one build ahead
// with a small demo installer and its SHA-256, so the update sheet can be tried.
void publishVersion(nolu::test::FakeService &service, const QString &versionName, int build, bool newer);

} // namespace nolu::devservice
