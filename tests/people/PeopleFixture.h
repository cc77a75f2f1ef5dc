#pragma once

// A signed-in app process against the fake service for the people screens:
// the shared API client, sign-in holder and router from the container, a
// fake address book in place, and helpers to show a screen in a window.

#include "api/ApiTestEnv.h"
#include "support/AppSession.h"
#include "support/ScreenCase.h"
#include "support/ScreenItems.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/di/Container.h"
#include "core/platform/FakeAddressBook.h"
#include "core/router/Router.h"
#include "core/theme/NoluTheme.h"
#include "core/theme/ThemeNotifier.h"
#include "core/ui/SnackBarHost.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/profile/state/UserProfiles.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

namespace nolu::test {

struct PeopleFixture {
    FakeService fake;
    std::unique_ptr<ApiTestEnv> env;
    FakeAddressBook *book = nullptr;
    Account me;

    explicit PeopleFixture(bool withBook = true)
    {
        if (!fake.start())
            qFatal("fake service did not start");
        env = std::make_unique<ApiTestEnv>(fake.origin());
        LocalDb::resetForTesting();
        if (withBook) {
            auto b = std::make_unique<FakeAddressBook>();
            book = b.get();
            Container::instance().override<AddressBook>(std::move(b));
        }
        me = fake.addUser({.username = "asha", .displayName = "Asha Verma", .phone = "9876500000"});
        signInAs(me, {.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha Verma"), .phoneNumber = QStringLiteral("9876500000")});
        UserProfiles::instance().clear();
        snackBarHostProvider().hideCurrent();
        // Screenshots are of settled pages.
        noluThemeProvider().setAnimationDuration(0);
    }
    ~PeopleFixture()
    {
        UserProfiles::instance().clear();
        LocalDb::resetForTesting();
    }

    Account add(const QString &username, const QString &displayName, const QString &phone = {})
    {
        return fake.addUser({.username = username, .displayName = displayName, .phone = phone});
    }
    void saveContact(const Account &who) { fake.state().contacts[me.id].append(who.id); }
};

// One screen (no route of its own) in a 1280x720 window with the snack-bar host.
inline std::unique_ptr<QQuickView> showScreen(const QByteArray &screen, QString &error)
{
    return showThemedWindow(screen + " { objectName: \"screen\"; anchors.fill: parent }", error, {1280, 720},
                            QUrl(QStringLiteral("file:///people-test/Host.qml")));
}

} // namespace nolu::test
