#pragma once

// A signed-in app process against the fake service for the people screens:
// the shared API client, sign-in holder and router from the container, a
// fake address book in place, and helpers to show a screen in a window.

#include "api/ApiTestEnv.h"
#include "support/ScreenHarness.h"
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
        UserModel user;
        user.id = me.id;
        user.displayName = QStringLiteral("Asha Verma");
        user.username = QStringLiteral("asha");
        user.phoneNumber = QStringLiteral("9876500000");
        async::waitFor(authProvider().setSession(me.token, user));
        UserProfiles::instance().clear();
        snackBarHostProvider().hideCurrent();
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

// Walks the visual tree (delegates have no QObject parent).
inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (auto *found = findItem(child, name))
            return found;
    return nullptr;
}

inline QQuickItem *currentPage(QQuickView &view)
{
    auto *router = view.rootObject()->findChild<QObject *>(QStringLiteral("routerView"));
    return router ? qvariant_cast<QQuickItem *>(router->property("currentItem")) : nullptr;
}

inline void click(QQuickItem *item)
{
    QVERIFY(item);
    QMetaObject::invokeMethod(item, "clicked");
}

inline void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Light then dark (with NOLU_SCREENSHOT_DIR set), back to light.
inline bool shootBothThemes(QQuickView &view, const QString &name)
{
    noluThemeProvider().setAnimationDuration(0);
    themeProvider().select(ThemeNotifier::Mode::Light);
    if (!saveScreenshot(view, name, QStringLiteral("light"), 300))
        return false;
    themeProvider().select(ThemeNotifier::Mode::Dark);
    const bool ok = saveScreenshot(view, name, QStringLiteral("dark"), 300);
    themeProvider().select(ThemeNotifier::Mode::Light);
    return ok;
}

} // namespace nolu::test

namespace nolu::test {

// One screen (no route of its own) in a 1280x720 window with the snack-bar host.
inline std::unique_ptr<QQuickView> showScreen(const QByteArray &screen, QString &error)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    QrImageProvider::install(view->engine());
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(1280, 720);
    // Kept with the view: components created later (list headers) need it alive.
    auto *component = new QQmlComponent(view->engine(), view.get());
    component->setData("import QtQuick\nimport Nolu.App\nItem {\n Rectangle { anchors.fill: parent; color: NoluTheme.tBg }\n " +
                          screen + " { objectName: \"screen\"; anchors.fill: parent }\n SnackBarHostView {}\n}\n",
                      QUrl(QStringLiteral("file:///people-test/Host.qml")));
    auto *root = qobject_cast<QQuickItem *>(component->create(view->engine()->rootContext()));
    if (!root) {
        error = component->errorString();
        return nullptr;
    }
    view->setContent(QUrl(), component, root);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        error = QStringLiteral("window not exposed");
        return nullptr;
    }
    return view;
}

} // namespace nolu::test
