// The home screen through the real app module and shell, signed in against
// the fake service, driven by mouse clicks at the place of each item on
// screen: every click on the rail and in the contacts tab lands, whichever
// tab was open before.

#include "support/ShellInput.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace nolu;
using namespace nolu::test;

namespace {

// One click and what shows once it has landed: an item's or a popup's object
// name, "page:" and the object name of the page on top of the router, or
// "gone:" and a popup's name.
struct Step {
    QString click;
    QString shows;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestHomeClicks : public QObject {
    Q_OBJECT
    std::unique_ptr<TwoClientChat> m_chat;
    QTemporaryDir m_dir;
    std::unique_ptr<engine::ViewController> m_client;

    bool showing(const QString &what)
    {
        if (what.startsWith(u"page:"))
            return eval(*m_client, QStringLiteral("RootNavigator.currentPage ? RootNavigator.currentPage.objectName : ''"))
                       .toString()
                   == what.mid(5);
        if (what.startsWith(u"gone:"))
            return shownPopup(*m_client, what.mid(5)) == nullptr;
        return findShown(*m_client, what) != nullptr || shownPopup(*m_client, what) != nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_chat = std::make_unique<TwoClientChat>();
        m_chat->fake.state().contacts[m_chat->asha.id] = {m_chat->ben.id};
        m_chat->configureThisProcess(m_dir.path());
        m_client = startClient();
        QVERIFY(m_client->view() && m_client->view()->rootObject());
        QVERIFY(waitSignedIn(*m_client));
        QVERIFY(waitUntil([&] { return findShown(*m_client, QStringLiteral("navigationRail")) != nullptr; }, 10000));
    }
    void cleanupTestCase() { m_client.reset(); }

    // Each case starts on the home screen's chats tab.
    void init()
    {
        if (!showing(QStringLiteral("page:homeScreen")))
            eval(*m_client, QStringLiteral("Router.go('/home')"));
        QVERIFY(waitUntil([&] { return showing(QStringLiteral("page:homeScreen")); }, 5000));
        // The page's entry has settled.
        QVERIFY(waitUntil([&] { return !eval(*m_client, QStringLiteral("RootNavigator.currentPage.StackView.view.busy")).toBool(); }, 5000));
        eval(*m_client, QStringLiteral("RootNavigator.currentPage.controller.selectedTab = 0"));
        QVERIFY(waitUntil([&] { return showing(QStringLiteral("chatsTab")); }, 5000));
    }

    void eachClickLands_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        const QString chatButton = QStringLiteral("chatButton");
        QTest::newRow("contacts, then chats") << QList<Step>{{"navButton_Contacts", "contactsScreen"},
                                                             {"navButton_Chats", "chatsTab"}};
        QTest::newRow("contacts, then a contact's chat button: beside the list")
            << QList<Step>{{"navButton_Contacts", "registeredList"}, {chatButton, "embeddedChat"}};
        QTest::newRow("status, contacts, settings") << QList<Step>{{"navButton_Status", "statusScreen"},
                                                                   {"navButton_Contacts", "contactsScreen"},
                                                                   {"navButton_Settings", "settingsScreen"}};
        QTest::newRow("contacts, my QR closed, then chats")
            << QList<Step>{{"navButton_Contacts", "contactsScreen"},
                           {"myQrButton", "myQrCodeDialog"},
                           {"qrClose", "gone:myQrCodeDialog"},
                           {"navButton_Chats", "chatsTab"}};
        // Every tab of the rail, left for every other one.
        const QStringList tabs{"Chats", "Status", "Contacts", "Settings"};
        const QStringList screens{"chatsTab", "statusScreen", "contactsScreen", "settingsScreen"};
        QList<Step> all;
        for (int from = 0; from < tabs.size(); ++from)
            for (int to = 0; to < tabs.size(); ++to)
                if (from != to)
                    all << Step{"navButton_" + tabs[from], screens[from]} << Step{"navButton_" + tabs[to], screens[to]};
        QTest::newRow("every tab to every other") << all;
    }
    void eachClickLands()
    {
        QFETCH(QList<Step>, steps);
        for (const Step &step : steps) {
            // The target may come with the page the click before opened (the contacts' rows load).
            QVERIFY2(waitAtRest(*m_client, step.click), qPrintable(step.click));
            QVERIFY(clickOn(*m_client, step.click));
            QVERIFY2(waitUntil([&] { return showing(step.shows); }, 5000),
                     qPrintable(step.click + QStringLiteral(" did not show ") + step.shows));
        }
    }

    // The settings list scrolled to its end and left for a page sits where it was once the page
    // is closed: a click at the same place opens the same page again.
    void settingsKeepsItsScrollAcrossAPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 900;
        QTest::newRow("narrow") << 480;
    }
    void settingsKeepsItsScrollAcrossAPage()
    {
        QFETCH(int, width);
        QQuickWindow *window = m_client->view();
        window->resize(width, 600);
        const auto restore = qScopeGuard([&] { window->resize(900, 700); });
        // The layout for this width is in place, the other one gone.
        QVERIFY(waitUntil([&] { return eval(*m_client, QStringLiteral("RootNavigator.currentPage.controller.wide")).toBool() == (width >= 800); }, 5000));
        QVERIFY(waitAtRest([&] { return qobject_cast<QQuickItem *>(eval(*m_client, QStringLiteral("RootNavigator.currentPage")).value<QObject *>()); }));
        eval(*m_client, QStringLiteral("RootNavigator.currentPage.controller.selectedTab = 3"));
        QPointer<QQuickItem> scroll;
        QVERIFY(waitUntil([&] { return (scroll = findShown(*m_client, QStringLiteral("pageScroll"))) != nullptr; }, 5000));
        QVERIFY(waitUntil([&] { return scroll->height() > 0 && scroll->height() < window->height(); }, 5000));
        // Turned by the wheel, as a person would, until the list rests at its end.
        const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
        QVERIFY(end > 100);
        const QPointF at = scroll->mapToScene(QPointF(scroll->width() / 2, scroll->height() / 2));
        for (int i = 0; i < 40 && scroll->property("contentY").toReal() < end; ++i) {
            QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            wheel.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
            QGuiApplication::sendEvent(window, &wheel);
            QTest::qWait(50);
        }
        QVERIFY(waitUntil([&] { return !scroll->property("moving").toBool(); }, 5000));
        QCOMPARE(scroll->property("contentY").toReal(), end);

        const auto topPage = [&] {
            return eval(*m_client, QStringLiteral("RootNavigator.currentPage ? RootNavigator.currentPage.objectName : ''"))
                .toString();
        };
        const auto settled = [&] {
            return !eval(*m_client, QStringLiteral("RootNavigator.currentPage.StackView.view.busy")).toBool();
        };
        const QPoint about = centreOf(findShown(*m_client, QStringLiteral("rowAbout")));
        QVERIFY(about.y() < window->height());
        QString opened;
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(window, Qt::LeftButton, {}, about);
            QVERIFY(waitUntil([&] { return topPage() != u"homeScreen" && settled(); }, 5000));
            if (round == 0)
                opened = topPage();
            QCOMPARE(topPage(), opened);
            pressKey(*m_client, Qt::Key_Escape);
            QVERIFY(waitUntil([&] { return topPage() == u"homeScreen" && settled(); }, 5000));
            QVERIFY(scroll);
            QCOMPARE(scroll->property("contentY").toReal(), end);
        }
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestHomeClicks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_homeclicks.moc"
