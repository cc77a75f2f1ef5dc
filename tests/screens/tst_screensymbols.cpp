// Every built screen, loaded as the app shows it: no visible text item holds
// a symbol or emoji standing for an icon (icons are NoluIcon glyphs), and
// every icon name shapes into one glyph of the icon font. Text marked
// `holdsContent` (message text, sample chat text, a country's flag) may hold
// emoji. With NOLU_SCREENSHOT_DIR set, each row is also saved there, light
// and dark.
//
// A new screen joins with one row in screens_data(): a name, the screen it
// shows, the route, its extras, and optionally a script run in the page's scope
// (its ids, e.g. the controller) to reach a step. A screen without a route (a
// tab of the home screen) has an empty route and is shown on its own.

#include "support/ScreenCase.h"
#include "support/ScreenItems.h"
#include "auth_signin/SignInFixture.h"

#include "core/di/Container.h"

#include <QColor>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>

using namespace nolu;
using namespace nolu::test;

namespace {

// A code point that draws as a picture rather than a letter: symbols and
// arrows outside ASCII, emoji and their variation selectors.
bool isIconLike(char32_t c)
{
    // ASCII has symbols of its own that are ordinary text. The "+" of a phone number is
    // Symbol_Math and would otherwise be reported.
    if (c < 0x80)
        return false;
    // These need naming by value: U+FE0F is a combining mark and U+200D a format character, so the
    // categories below miss both. The block range covers emoji whatever category Qt's tables give
    // them.
    if (c == 0xFE0F || c == 0x200D || (c >= 0x1F000 && c <= 0x1FAFF))
        return true;
    // Currency symbols are left out on purpose of the check, so "₹" may stand in text. An arrow
    // such as U+2192 is Symbol_Math and a check mark such as U+2713 is Symbol_Other, so both are
    // caught.
    const auto cat = QChar::category(c);
    return cat == QChar::Symbol_Other || cat == QChar::Symbol_Math || cat == QChar::Symbol_Modifier;
}

bool inside(const QQuickItem *item, const char *qmlType)
{
    // Starts with the item itself and climbs the visual parents. The class name of a type written
    // in QML carries a generated suffix, so only its beginning is compared.
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (QByteArray(p->metaObject()->className()).startsWith(qmlType))
            return true;
    return false;
}

bool holdsContent(const QQuickItem *item)
{
    // The mark may sit on any ancestor, so one property on a message bubble covers all the text in
    // it. An item without the property yields an invalid value, which reads as false.
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->property("holdsContent").toBool())
            return true;
    return false;
}

void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    // Parents come before their children, and the item itself is included. fixedColours() relies
    // on both: the first match by name is the outermost one on its branch, and a page can be found
    // by its own name.
    out << item;
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

// A screen without a route of its own (a tab the home screen places), filling
// the same window the router's pages get.
std::unique_ptr<QQuickView> showTabWindow(const QString &screen, QString &error)
{
    // A plain name is wrapped into an object: "StatusScreen" becomes a StatusScreen that fills its
    // parent and is called "tabScreen". Text with a brace is already an object and has to set that
    // name itself.
    const QString shown = screen.contains(QLatin1Char('{')) ? screen
                                                            : screen + " { objectName: \"tabScreen\"; anchors.fill: parent }";
    return showThemedWindow(shown.toUtf8(), error);
}

} // namespace

// Each row gets a fresh fixture and window through showScreen(). screens() scans the text and
// icons of a whole window, and fixedColours() looks up one element and reads a colour from it.
// cleanup() then fails the row if QML reported problems.
class TestScreenSymbols : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInFixture> f;
    // Declared after the fixture so that it is destroyed first: the window must not outlive the
    // services its page uses.
    std::unique_ptr<QQuickView> view;

    // Shows one row's screen in `theme` (a signed-in user's, unless public),
    // runs its script and returns the page. A `screen` holding "{" is a QML
    // snippet shown on its own, with objectName "tabScreen".
    QQuickItem *showScreen(const QString &screen, const QString &route, const QVariantMap &extras,
                           const QString &script, const QString &theme)
    {
        // The window goes before the fixture it was built on. The explicit f.reset() matters as
        // well: assignment alone would construct the new fixture while the old one is still alive.
        view.reset();
        f.reset();
        f = std::make_unique<SignInFixture>();
        auto status = std::make_unique<ManualAuthStatus>();
        // The container takes ownership below, so a plain pointer is kept for setting the state
        // afterwards.
        auto *statusPtr = status.get();
        // A router is tied to the status it was built with, so the old one is dropped before the
        // status is replaced.
        Container::instance().reset<Router>();
        Container::instance().override<AuthStatus>(std::move(status));
        // The splash waits for the first state; the second factor has its own.
        // Screens behind the sign-in are shown signed in; the people screens
        // read the signed-in user's session too, and the locked chats that
        // account's lock lists.
        QString userId = QStringLiteral("me");
        if (route == u"/search" || route.startsWith(u"/profile") || route == u"/locked-chats") {
            // The fake service assigns the id and the token, so the session and the signed-in
            // state below must both use this account's id instead of "me".
            const Account me = f->fake.addUser({.username = "asha", .displayName = "Asha Verma"});
            UserModel user;
            user.id = me.id;
            user.displayName = QStringLiteral("Asha Verma");
            user.username = QStringLiteral("asha");
            // Waits until the session is stored, since the page reads it as soon as it opens.
            async::waitFor(f->auth().setSession(me.token, user));
            userId = me.id;
        }
        // The state has to suit the route, or the router's redirect would show another page:
        // /login while signed in would become /home. The order matters, because "/" and the
        // second-factor pages are picked out before the public list is asked.
        statusPtr->set(route == u"/"                               ? AuthKind::Initial
                       : route.startsWith(u"/auth/2fa")            ? AuthKind::Requires2FA
                       : RouteTable::kPublicRoutes.contains(route) ? AuthKind::Unauthenticated
                                                                   : AuthKind::Authenticated,
                       userId);
        // Comes after the state is set, because go() applies the redirect for the state of that
        // moment.
        if (!route.isEmpty())
            f->router().go(route, extras);
        selectTheme(theme);
        QString error;
        view = route.isEmpty() ? showTabWindow(screen, error) : showRouterWindow(error);
        if (!view) {
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        QQuickItem *page = nullptr;
        // A tab's root exists as soon as its window is returned, so it can be looked up at once. A
        // routed page may take some time to appear, so it is polled for up to three seconds; on a
        // timeout page stays null and the caller's check fails.
        if (route.isEmpty())
            page = view->rootObject()->findChild<QQuickItem *>(QStringLiteral("tabScreen"));
        else
            (void)QTest::qWaitFor([&] { return (page = currentPage(*view)) != nullptr; }, 3000);
        if (page && !script.isEmpty()) {
            // Evaluated in the page's own context, which is what lets a script use ids such as
            // login, ctl or composer.
            QQmlExpression expression(qmlContext(page), page, script);
            expression.evaluate();
            if (expression.hasError()) {
                qWarning("%s", qPrintable(expression.error().toString()));
                // A script that fails would leave the page on its first step, and the row would
                // pass without testing the step it names. Null makes the caller fail instead.
                return nullptr;
            }
        }
        // The page belongs to the window, so this pointer is valid only until the next
        // showScreen() or cleanup().
        return page;
    }

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    // Runs before each row, so a problem is charged to the row that caused it.
    void init() { QmlProblemWatch::problems().clear(); }
    void cleanup()
    {
        // The window and fixture are torn down before the check, so problems raised while a page
        // closes count too.
        view.reset();
        f.reset();
        verifyNoQmlProblems();
    }

    void screens_data()
    {
        // Serves twice: it is the type to create when the route is empty, and the value that the
        // page's "name" property must have.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("extras");
        QTest::addColumn<QString>("script");
        const QVariantMap none;
        const QVariantMap twoFactor{{"pending_token", "pt"}, {"email", "a@b.co"}, {"phone", "+91 9876543210"}};
        // clang-format off: one case a line
        QTest::newRow("splash") << "SplashScreen"
                                << "/" << none << "";
        QTest::newRow("welcome") << "WelcomeScreen"
                                 << "/welcome" << none << "";
        QTest::newRow("desktop-link") << "DesktopQrLinkScreen"
                                      << "/auth/desktop-link" << none << "";
        QTest::newRow("login-phone") << "LoginScreen"
                                     << "/login" << none << "";
        // Submits with both fields empty, so the text the form shows after such an attempt is
        // scanned as well.
        QTest::newRow("login-password") << "LoginScreen"
                                        << "/login" << none << "login.passwordMode = true; login.passwordLogin('', '')";
        QTest::newRow("privacy") << "PrivacyScreen"
                                 << "/settings/privacy" << none << "";
        QTest::newRow("notifications") << "NotificationsSettingsScreen"
                                       << "/settings/notifications" << none << "";
        QTest::newRow("linked-devices") << "LinkedDevicesScreen"
                                        << "/settings/linked-devices" << none << "";
        QTest::newRow("change-email") << "ChangeEmailScreen"
                                      << "/settings/change-email" << none << "";
        QTest::newRow("change-password") << "ChangePasswordScreen"
                                         << "/settings/change-password" << none << "";
        // The calls follow the order a user would go through: number, request, confirmation. The
        // code step depends on the ones before it.
        QTest::newRow("login-code") << "LoginScreen"
                                    << "/login" << none << "login.setPhone('91', '9876543210'); login.sendCode(); login.confirmNumber(true)";
        QTest::newRow("register-phone") << "RegisterScreen"
                                        << "/register" << none << "ctl.sendOtpPressed()";
        QTest::newRow("register-direct") << "RegisterScreen"
                                         << "/register" << none << "ctl.setMode(RegisterController.Direct)";
        QTest::newRow("register-profile") << "RegisterScreen"
                                          << "/register" << none
                                          << "ctl.setMode(RegisterController.Direct); ctl.username = 'ravi_k'; "
                                             // clang-format on
                                             "ctl.email = 'ravi@example.com'; ctl.setPassword('secret1'); ctl.continueDirect()";
        // clang-format off: one case a line
        QTest::newRow("register-code") << "RegisterScreen"
                                       << "/register" << none << "ctl.setPhone('91', '9876543210'); ctl.confirmSend()";
        QTest::newRow("2fa-methods") << "TwoFactorMethodScreen"
                                     << "/auth/2fa-methods" << twoFactor << "";
        // Verifies without a code typed in, to include whatever the page shows after an empty
        // attempt.
        QTest::newRow("2fa-code") << "TwoFactorScreen"
                                  << "/auth/2fa" << twoFactor << "ctl.verify()";
        QTest::newRow("qr-scanner") << "QrScannerScreen"
                                    << "/qr-scanner" << none << "";
        QTest::newRow("create-group") << "CreateGroupScreen"
                                      << "/groups/create" << none << "";
        QTest::newRow("group-info") << "GroupInfoScreen"
                                    << "/groups/g1" << none << "";
        QTest::newRow("locked-chats") << "LockedChatsScreen"
                                      << "/locked-chats" << none << "";
        QTest::newRow("lock-settings") << "LockedChatsScreen"
                                       << "/locked-chats" << none << "ctl.openSettings()";
        // Signed-in screens (any route that is not public).
        QTest::newRow("search") << "SearchScreen"
                                << "/search" << none << "ctl.text = '98765'";
        QTest::newRow("profile") << "ProfileScreen"
                                 << "/profile" << none << "";
        // The route begins with /profile, so showScreen() signs in a real account, but no user
        // with this id is added to the fake service.
        QTest::newRow("user-detail") << "UserDetailScreen"
                                     << "/profile/unknown-user" << none << "";
        // Tabs of the home screen: no route, the screen shown on its own.
        QTest::newRow("status-tab") << "StatusScreen"
                                    << "" << none << "";
        // Opens the composer by its id in the screen. What it shows is scanned too, because
        // screens() walks the whole window.
        QTest::newRow("status-composer") << "StatusScreen"
                                         << "" << none << "composer.open()";
        QTest::newRow("settings") << "SettingsScreen"
                                  << "/settings" << none << "";
        QTest::newRow("settings-logout") << "SettingsScreen"
                                         << "/settings" << none << "logoutDialog.open()";
        QTest::newRow("about") << "AboutScreen"
                               << "/settings/about" << none << "";
        QTest::newRow("storage") << "StorageScreen"
                                 << "/settings/storage" << none << "";
        QTest::newRow("help") << "HelpSupportScreen"
                              << "/settings/help" << none << "";
        // The extras use the underscored keys that the route table reads, and "video" asks for the
        // video form of the call.
        QTest::newRow("group-call") << "GroupCallScreen"
                                    << "/group-call/g-none"
                                    << QVariantMap{{"group_name", "Trek"}, {"video", true}} << "";
        // clang-format on
    }

    void screens()
    {
        QFETCH(QString, screen);
        QFETCH(QString, route);
        QFETCH(QVariantMap, extras);
        QFETCH(QString, script);
        const QString shots = qEnvironmentVariable("NOLU_SCREENSHOT_DIR");
        // The dark theme is only drawn when pictures are wanted. The text and icon names don't
        // need a second pass in an ordinary run.
        const QStringList themes = shots.isEmpty() ? QStringList{QStringLiteral("light")}
                                                   : QStringList{QStringLiteral("light"), QStringLiteral("dark")};
        for (const QString &theme : themes) {
            QQuickItem *page = showScreen(screen, route, extras, script, theme);
            QVERIFY(page);
            // Catches a redirect or a not-found page, whose text could otherwise pass the scan in
            // place of the intended screen.
            QCOMPARE(page->property("name").toString(), screen);
            // Requests, countdowns and entrances settle.
            QTest::qWait(1600);

            QList<QQuickItem *> items;
            // Starts at the window's content item and not at the page, because popups such as the
            // logout dialog are drawn in an overlay outside the page.
            collect(view->contentItem(), items);
            int texts = 0;
            for (QQuickItem *item : std::as_const(items)) {
                // Hidden items are skipped: a step that is not on show may hold unfinished or
                // empty text.
                if (!shownOnScreen(item))
                    continue;
                const QByteArray type = item->metaObject()->className();
                if (type.startsWith("NoluIcon")) {
                    const QString name = item->property("name").toString();
                    const qreal size = item->property("size").toReal();
                    // An icon is its name shaped by the icon font into one glyph about as wide as
                    // its size. A name the font doesn't know is drawn letter by letter and gets
                    // much wider. With size 24 the limit is 36 px, which leaves room for a
                    // slightly wide glyph.
                    for (QQuickItem *glyph : item->childItems()) {
                        const qreal width = glyph->property("contentWidth").toReal();
                        QVERIFY2(name.isEmpty() || width <= size * 1.5,
                                 qPrintable(QStringLiteral("icon \"%1\" draws as text (%2 px wide)").arg(name).arg(width)));
                    }
                    // The icon's own children come up later in the list as well. The inside() test
                    // below skips them there, so icon names are not counted as text.
                    continue;
                }
                // inherits() also accepts types derived from Text, which a comparison of class
                // names would miss.
                if (!item->inherits("QQuickText") || inside(item->parentItem(), "NoluIcon") || holdsContent(item))
                    continue;
                ++texts;
                const QString text = item->property("text").toString();
                // Most emoji lie above U+FFFF and take two QChars: U+1F600 is stored as D83D DE00.
                // Going through UCS-4 gives isIconLike() whole code points instead of surrogate
                // halves.
                for (const char32_t c : text.toUcs4())
                    QVERIFY2(!isIconLike(c), qPrintable(QStringLiteral("\"%1\" (U+%2) in \"%3\"")
                                                            .arg(QString::fromUcs4(&c, 1))
                                                            .arg(quint32(c), 4, 16, QLatin1Char('0'))
                                                            .arg(text)));
            }
            // An empty page has no forbidden symbols either, so without this count a screen that
            // failed to load would pass.
            QVERIFY2(texts > 0, "no text found: the screen did not load");
            if (!shots.isEmpty())
                QVERIFY(saveScreenshot(*view, QString::fromLatin1(QTest::currentDataTag()), theme, 300));
        }
    }

    // Colours a screen fixes, and the roles that follow the theme, as drawn:
    // the screen, its element (an object name, "a/b" for b inside a), the
    // colour property and its value in the light and the dark theme.
    void fixedColours_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("extras");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        const QVariantMap none;
        const QVariantMap video{{"call_type", "video"}, {"caller_name", "Asha"}};
        // Contains a brace, so showTabWindow() uses it as it stands. It must therefore name itself
        // "tabScreen", or showScreen() finds no page.
        const QString groupTile = QStringLiteral(
            "ConversationTile { objectName: \"tabScreen\"; width: 400; conversationId: \"g\"; displayName: \"Trek\"; "
            "avatar: \"\"; type: \"group\"; isSelf: false; online: false; timeText: \"1m\"; hasUnread: false; "
            "badgeText: \"\"; preview: \"Hi\" }");
        const QString savedTile = QStringLiteral(
            "ConversationTile { objectName: \"tabScreen\"; width: 400; conversationId: \"s\"; displayName: \"Saved Messages\"; "
            "avatar: \"\"; type: \"saved_messages\"; isSelf: true; online: false; timeText: \"\"; hasUnread: false; "
            "badgeText: \"\"; preview: \"\" }");
        // A private chat with online set to true, which the two tiles above leave false; the
        // online dot rows need it.
        const QString onlineTile = QStringLiteral(
            "ConversationTile { objectName: \"tabScreen\"; width: 400; conversationId: \"p\"; displayName: \"Meera\"; "
            "avatar: \"\"; type: \"private\"; isSelf: false; online: true; timeText: \"\"; hasUnread: false; "
            "badgeText: \"\"; preview: \"\" }");
        const QString savedRow = QStringLiteral("SavedMessagesTile { objectName: \"tabScreen\"; width: 400 }");
        // Keeps the rows short and fixes the column order. The const char * arguments are stored
        // as QString, matching the columns.
        auto row = [](const char *tag, const QString &screen, const QString &route, const QVariantMap &extras,
                      const char *element, const char *property, const char *light, const char *dark) {
            QTest::newRow(tag) << screen << route << extras << element << property << light << dark;
        };
        // The one-to-one call screen leaves without a call: tst_callscreens checks it on a live one.
        row("incoming page", "IncomingCallScreen", "/incoming-call/c-none", video, "callBackground", "color", "#0d1117", "#0d1117");
        // The slash narrows the search: first declineButton, then an answerCircle within it, so a
        // circle of the same name in another button is not taken.
        row("incoming decline", "IncomingCallScreen", "/incoming-call/c-none", video, "declineButton/answerCircle", "color",
            "#e53935", "#e53935");
        row("group call page", "GroupCallScreen", "/group-call/g-none", QVariantMap{{"group_name", "Trek"}}, "callBackground",
            "color", "#0d1117", "#0d1117");
        row("group call card", "GroupCallScreen", "/group-call/g-none", QVariantMap{{"group_name", "Trek"}}, "heroCard", "color",
            "#141923", "#141923");
        row("group call end", "GroupCallScreen", "/group-call/g-none", QVariantMap{{"group_name", "Trek"}}, "dockEnd", "color",
            "#e53935", "#e53935");
        row("scanner page", "QrScannerScreen", "/qr-scanner", none, "scannerPage", "color", "#000000", "#000000");
        row("scanner bar", "QrScannerScreen", "/qr-scanner", none, "appBarBackground", "color", "#000000", "#000000");
        row("scanner card", "QrScannerScreen", "/qr-scanner", none, "qrPanel", "color", "#161b22", "#161b22");
        row("scanner field", "QrScannerScreen", "/qr-scanner", none, "scannerField", "color", "#0d1117", "#0d1117");
        row("scanner button", "QrScannerScreen", "/qr-scanner", none, "connectInstantly/buttonFill", "color", "#ff9933",
            "#ff9933");
        row("group tile placeholder", groupTile, "", none, "groupPlaceholder", "color", "#00897b", "#00897b");
        row("group tile badge", groupTile, "", none, "groupBadge", "color", "#ff9933", "#ff9933");
        row("group tile label", groupTile, "", none, "groupLabel", "color", "#e07a1a", "#e07a1a");
        row("group tile label box", groupTile, "", none, "groupLabelBox", "border.color", "#ff9933", "#ff9933");
        row("online dot", onlineTile, "", none, "onlineDot", "color", "#138808", "#138808");
        // The only row whose two values differ: the ring follows the theme, while the dot itself
        // keeps its green.
        row("online dot ring", onlineTile, "", none, "onlineDot", "border.color", "#ffffff", "#0b141a");
        // The avatar is a gradient, so its two ends are read as separate properties, one row each.
        row("saved tile from", savedTile, "", none, "savedAvatar", "from", "#667eea", "#667eea");
        row("saved tile to", savedTile, "", none, "savedAvatar", "to", "#764ba2", "#764ba2");
        row("saved row from", savedRow, "", none, "savedMark", "from", "#667eea", "#667eea");
        row("saved row to", savedRow, "", none, "savedMark", "to", "#764ba2", "#764ba2");
        row("group chat subtitle", "ChatScreen", "/chat/g1", QVariantMap{{"name", "Trek"}, {"isGroup", true}, {"groupId", "g1"}},
            "chatSubtitle", "color", "#ff9933", "#ff9933");
        row("group chat placeholder", "ChatScreen", "/chat/g1",
            QVariantMap{{"name", "Trek"}, {"isGroup", true}, {"groupId", "g1"}}, "groupPlaceholder", "color", "#00897b",
            "#00897b");
        row("saved chat avatar", "ChatScreen", "/chat/me",
            QVariantMap{{"name", "Saved Messages"}, {"isSavedMessages", true}}, "savedAvatar", "from", "#667eea", "#667eea");
    }

    void fixedColours()
    {
        QFETCH(QString, screen);
        QFETCH(QString, route);
        QFETCH(QVariantMap, extras);
        QFETCH(QString, element);
        QFETCH(QString, property);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        // Both themes are always checked, as a fixed colour shows itself only by staying the same
        // when the theme changes.
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            QQuickItem *page = showScreen(screen, route, extras, QString(), theme);
            QVERIFY(page);
            QQuickItem *target = page;
            bool first = true;
            // Each name narrows the search to the subtree of the item found before it.
            // "connectInstantly/buttonFill" searches the page for the first name and then only
            // that button for the second.
            for (const QString &name : element.split(QLatin1Char('/'))) {
                QList<QQuickItem *> items;
                collect(target, items);
                // A screen's own layer (the ringing call's) is a popup: its items
                // stand outside the page's, opened or not.
                if (first)
                    for (QObject *object : page->findChildren<QObject *>())
                        if (object->inherits("QQuickPopup"))
                            if (auto *content = qvariant_cast<QQuickItem *>(object->property("contentItem")))
                                collect(content, items);
                first = false;
                QQuickItem *next = nullptr;
                for (QQuickItem *item : std::as_const(items))
                    if (item->objectName() == name) {
                        // The first match wins. The page's items stand before those of its popups
                        // in the list, so an item on the page is preferred.
                        next = item;
                        break;
                    }
                // Fails with the missing name, so in a path such as a/b it is clear which step was
                // not found.
                QVERIFY2(next, qPrintable(QStringLiteral("%1 not found").arg(name)));
                target = next;
            }
            QObject *holder = target;
            QString leaf = property;
            // property() does not resolve dotted names. For "border.color" the border object is
            // fetched first and becomes the holder, and "color" is then read from it.
            if (property.contains(QLatin1Char('.'))) {
                holder = qvariant_cast<QObject *>(target->property(qPrintable(property.section(QLatin1Char('.'), 0, 0))));
                leaf = property.section(QLatin1Char('.'), 1);
            }
            // Null when the part before the dot is not an object, which would otherwise crash on
            // the next line.
            QVERIFY(holder);
            const QColor colour = holder->property(qPrintable(leaf)).value<QColor>();
            // HexArgb gives "#ff00897b"; the last six digits with "#" put back give "#00897b", the
            // form used in the rows.
            QCOMPARE(colour.name(QColor::HexArgb).right(6).prepend(QLatin1Char('#')), theme == u"light" ? light : dark);
            // The comparison above drops the alpha digits, so a translucent colour of the same hue
            // is caught here.
            QCOMPARE(colour.alpha(), 255);
        }
    }
};

// Unlike the router's test, this one opens windows and loads QML, so it needs a GUI application.
QTEST_MAIN(TestScreenSymbols)
#include "tst_screensymbols.moc"
