#include "core/async/Async.h"
#include "core/di/Container.h"
#include "core/permissions/ChoiceDialog.h"
#include "core/permissions/FakeDialogPresenter.h"
#include "core/permissions/PermissionManager.h"
#include "core/platform/media/FakeCameraPermission.h"
#include "support/ScreenHarness.h"
#include "support/ScreenItems.h"

#include <QQmlComponent>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using nolu::test::findItem;

Q_DECLARE_METATYPE(nolu::PermissionStatus)

class TestPermissions : public QObject {
    Q_OBJECT
    FakeCameraPermission *m_camera = nullptr;
    FakeAppSettingsOpener *m_settings = nullptr;
    FakeDialogPresenter *m_dialogs = nullptr;

    void installFakes(bool fakeDialogs)
    {
        auto camera = std::make_unique<FakeCameraPermission>();
        m_camera = camera.get();
        Container::instance().override<CameraPermission>(std::move(camera));
        auto settings = std::make_unique<FakeAppSettingsOpener>();
        m_settings = settings.get();
        Container::instance().override<AppSettingsOpener>(std::move(settings));
        if (fakeDialogs) {
            auto dialogs = std::make_unique<FakeDialogPresenter>();
            m_dialogs = dialogs.get();
            Container::instance().override<DialogPresenter>(std::move(dialogs));
        } else {
            Container::instance().reset<DialogPresenter>();
            m_dialogs = nullptr;
        }
    }

private Q_SLOTS:
    void cameraAnswers_data()
    {
        QTest::addColumn<PermissionStatus>("status");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("granted") << PermissionStatus::Granted << true << false;
        QTest::newRow("denied") << PermissionStatus::Denied << false << false;
        QTest::newRow("restricted") << PermissionStatus::Restricted << false << false;
        QTest::newRow("unavailable") << PermissionStatus::Unavailable << false << false;
        QTest::newRow("denied for good") << PermissionStatus::PermanentlyDenied << false << true;
    }
    void cameraAnswers()
    {
        QFETCH(PermissionStatus, status);
        QFETCH(bool, granted);
        QFETCH(bool, dialog);
        installFakes(true);
        m_camera->status = status;
        QObject screen;
        QCOMPARE(async::waitFor(PermissionManager::requestCamera(&screen)), granted);
        QTRY_COMPARE(m_dialogs->asked.size(), dialog ? 1 : 0);
        if (dialog) {
            const DialogSpec spec = m_dialogs->asked[0];
            QCOMPARE(spec.title, QStringLiteral("camera Permission Required"));
            QCOMPARE(spec.text, QStringLiteral("NOLU needs camera permission to work properly. Please enable it in Settings."));
            QCOMPARE(spec.background, QColor(0x1A, 0x1A, 0x2E));
            QCOMPARE(spec.buttons.size(), 2);
            QCOMPARE(spec.buttons[0].label, QStringLiteral("Cancel"));
            QCOMPARE(spec.buttons[1].label, QStringLiteral("Open Settings"));
        }
        QCOMPARE(m_settings->opened, 0); // the fake dialog answered nothing
    }

    // Where no settings page exists the dialog says how to grant access and
    // offers no button that cannot work.
    void noSettingsPageOffersNoSettingsButton()
    {
        installFakes(true);
        m_settings->canOpen = false;
        m_camera->status = PermissionStatus::PermanentlyDenied;
        QObject screen;
        QCOMPARE(async::waitFor(PermissionManager::requestCamera(&screen)), false);
        QTRY_COMPARE(m_dialogs->asked.size(), 1);
        const DialogSpec spec = m_dialogs->asked[0];
        QCOMPARE(spec.title, QStringLiteral("camera Permission Required"));
        QVERIFY2(spec.text.endsWith(m_settings->hint), qPrintable(spec.text));
        QCOMPARE(spec.buttons.size(), 1);
        QVERIFY(spec.buttons[0].id != QLatin1String("settings"));
    }

    void noDialogForAClosedScreen()
    {
        installFakes(true);
        m_camera->status = PermissionStatus::PermanentlyDenied;
        m_camera->delayMs = 30;
        auto screen = std::make_unique<QObject>();
        auto task = PermissionManager::requestCamera(screen.get());
        screen.reset();
        QCOMPARE(async::waitFor(std::move(task)), false);
        QTest::qWait(10);
        QVERIFY(m_dialogs->asked.isEmpty());
    }

    // The real dialog in a window: its texts, and which button opens the settings.
    void settingsDialogButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("opened");
        QTest::newRow("open settings") << QStringLiteral("settings") << 1;
        QTest::newRow("cancel") << QStringLiteral("cancel") << 0;
    }
    void settingsDialogButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, opened);
        installFakes(false);
        m_camera->status = PermissionStatus::PermanentlyDenied;
        QString error;
        auto window = test::showThemedWindow({}, error, {400, 600});
        QVERIFY2(window, qPrintable(error));
        QQuickView &view = *window;
        QVERIFY(view.rootObject());
        QCOMPARE(async::waitFor(PermissionManager::requestCamera(view.rootObject())), false);
        QPointer<QObject> dialog;
        QTRY_VERIFY((dialog = view.rootObject()->findChild<QObject *>(QStringLiteral("choiceDialog"))) != nullptr);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *title = dialog->findChild<QObject *>(QStringLiteral("dialogTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("camera Permission Required"));
        QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::white));
        auto *text = dialog->findChild<QObject *>(QStringLiteral("dialogText"));
        QVERIFY(text);
        QCOMPARE(qRound(text->property("color").value<QColor>().alphaF() * 100), 70);
        auto *btn = findItem(dialog->property("footer").value<QQuickItem *>(), QStringLiteral("dialogButton_") + button);
        QVERIFY(btn);
        QMetaObject::invokeMethod(btn, "clicked");
        QTRY_COMPARE(m_settings->opened, opened);
        QTRY_VERIFY(!dialog || !dialog->property("visible").toBool());
    }
};

QTEST_MAIN(TestPermissions)
#include "tst_permissions.moc"
