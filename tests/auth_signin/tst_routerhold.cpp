// The hold that lets a sign-in flow finish on its public route.

#include "core/router/Router.h"

#include <QTest>

using namespace nolu;

// Drives a Router from a sign-in status set by hand and checks when a hold stops the automatic
// move off a public route. setHold takes a route and returns a handle, and releaseHold ends the
// hold through that handle. The router follows the status object it was built with, so each test
// creates the status first. Locations are compared straight after each call, so redirects must
// happen without an event loop.
class TestRouterHold : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldRouteKeepsASignedInUserUntilReleased()
    {
        ManualAuthStatus auth;
        auth.set(AuthKind::Unauthenticated);
        Router router(auth);
        router.go(QStringLiteral("/login"));
        const int hold = router.setHold(QStringLiteral("/login"));

        // Loading lies between the two settled states, and the hold must survive both changes.
        auth.set(AuthKind::Loading);
        auth.set(AuthKind::Authenticated, QStringLiteral("me"));
        QCOMPARE(router.location(), QStringLiteral("/login"));
        // Only the held route is spared: another public route still moves.
        router.go(QStringLiteral("/welcome"));
        QCOMPARE(router.location(), QStringLiteral("/home"));
        router.go(QStringLiteral("/login"));
        QCOMPARE(router.location(), QStringLiteral("/login"));

        router.releaseHold(hold);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        // Depth 1 means the login page was replaced, not left underneath to go back to.
        QCOMPARE(router.depth(), 1);
        QVERIFY(!router.isHeld(QStringLiteral("/login")));
    }

    void holdsAreCountedPerHandle()
    {
        ManualAuthStatus auth;
        auth.set(AuthKind::Authenticated, QStringLiteral("me"));
        Router router(auth);
        const int first = router.setHold(QStringLiteral("/register"));
        const int second = router.setHold(QStringLiteral("/register"));
        router.go(QStringLiteral("/register"));
        // The second handle still holds "/register", so nothing moves yet.
        router.releaseHold(first);
        router.releaseHold(first); // twice: ignored
        QCOMPARE(router.location(), QStringLiteral("/register"));
        router.releaseHold(second);
        QCOMPARE(router.location(), QStringLiteral("/home"));
    }

    void holdDoesNotKeepASignedOutUserOffTheLinkScreen()
    {
        ManualAuthStatus auth;
        auth.set(AuthKind::Unauthenticated);
        Router router(auth);
        router.setHold(QStringLiteral("/home"));
        router.go(QStringLiteral("/home"));
        QCOMPARE(router.location(), QStringLiteral("/auth/desktop-link"));
    }
};

QTEST_GUILESS_MAIN(TestRouterHold)
#include "tst_routerhold.moc"
