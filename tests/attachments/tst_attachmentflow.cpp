// The attachment sheet as the chat screen shows it, offscreen, against the fake
// service: the sheet's Gallery option, the confirmation with a caption, the
// upload dialog and the message that reaches the service; then a failed
// upload retried from the dialog, and the voice-note item.

#include "attachments/AttachTestEnv.h"
#include "support/ScreenCase.h"

#include "core/theme/ThemeNotifier.h"
#include "support/fakes/FakeAudioCapture.h"

#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

using namespace nolu;
using namespace nolu::test;

namespace {
QQuickItem *item(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QLatin1String(name));
}

void tap(QQuickView &view, QQuickItem *target)
{
    QVERIFY(target);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
}

bool shown(QQuickItem *popupContent)
{
    return popupContent && popupContent->isVisible() && popupContent->window();
}
} // namespace

class TestAttachmentFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }

    void galleryPictureWithCaptionIsSent()
    {
        AttachEnv e;
        QmlProblemWatch::problems().clear();
        // A window like the chat screen's: the sheet and the snack bar host.
        QString error;
        auto window = showThemedWindow(
            "property ChatSession session\n AttachmentSheet { objectName: \"sheet\"; anchors.fill: parent; session: parent.session }",
            error, {800, 700}, {}, {{QStringLiteral("session"), QVariant::fromValue(&e.session)}});
        QVERIFY2(window, qPrintable(error));
        QQuickView &view = *window;
        QQuickItem *root = view.rootObject();
        auto *sheet = root->findChild<QQuickItem *>(QStringLiteral("sheet"));
        QVERIFY(sheet);

        e.selector.openAnswer = e.picture(QStringLiteral("holiday.png"));
        QMetaObject::invokeMethod(sheet, "open");
        auto *gallery = item(view.contentItem(), "attachGallery");
        QTRY_VERIFY(shown(gallery));
        // No camera here, and no camera application: "Camera" is still offered
        // and falls back to picking a picture.
        auto *camera = item(view.contentItem(), "attachCamera");
        QVERIFY(shown(camera));
        QVERIFY(saveScreenshot(view, QStringLiteral("attach-sheet"), QStringLiteral("light"), 400)); // slides in
        tap(view, camera->childItems().first());

        auto *title = item(view.contentItem(), "attachConfirmTitle");
        QTRY_VERIFY(shown(title));
        QCOMPARE(title->property("text").toString(), QStringLiteral("Send Photo"));
        auto *caption = item(view.contentItem(), "attachCaption");
        caption->setProperty("text", QStringLiteral("  Beach day "));
        QTest::qWait(250);
        tap(view, item(view.contentItem(), "attachConfirmSend"));

        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/messages")));
        const QJsonObject message = e.sends().first().object();
        QCOMPARE(message.value(QStringLiteral("content")).toString(), QStringLiteral("Beach day"));
        QCOMPARE(message.value(QStringLiteral("type")).toString(), QStringLiteral("image"));
        QCOMPARE(e.fake.lastRequest("POST", QStringLiteral("/media"))->part("file")->contentType,
                 QByteArray("image/jpeg"));
        QTRY_COMPARE(snackBarHostProvider().message(), QStringLiteral("Attachment sent!"));
        QTRY_VERIFY(!item(view.contentItem(), "uploadTitle")->isVisible());
        QVERIFY(saveScreenshot(view, QStringLiteral("attach-sent"), QStringLiteral("light"), 50));

        // A failed upload stays in the dialog until "Retry" succeeds.
        e.fake.overrideRoute("POST", QStringLiteral("/media"),
                             Override::json(200, FakeService::okBody(QJsonObject{})).once());
        auto *controller = sheet->property("controller").value<QObject *>();
        QMetaObject::invokeMethod(controller, "offerFile", Q_ARG(QString, e.file(QStringLiteral("Plan.DOCX"), 5000)),
                                  Q_ARG(QString, QStringLiteral("document")));
        QTRY_VERIFY(shown(item(view.contentItem(), "attachFileCard")));
        QCOMPARE(item(view.contentItem(), "attachBadge")->property("text").toString(), QStringLiteral("DOCX"));
        QCOMPARE(item(view.contentItem(), "attachCaption")->property("text").toString(), QString());
        QVERIFY(saveScreenshot(view, QStringLiteral("attach-confirm"), QStringLiteral("light"), 300));
        tap(view, item(view.contentItem(), "attachConfirmSend"));
        auto *uploadTitle = item(view.contentItem(), "uploadTitle");
        QTRY_COMPARE(uploadTitle->property("text").toString(), QStringLiteral("Upload Failed"));
        QCOMPARE(item(view.contentItem(), "uploadError")->property("text").toString(),
                 QStringLiteral("Exception: Server did not return a media ID"));
        QVERIFY(saveScreenshot(view, QStringLiteral("attach-failed"), QStringLiteral("light"), 300));
        // A tap outside does not close it.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(100);
        QVERIFY(uploadTitle->isVisible());
        tap(view, item(view.contentItem(), "uploadRetry"));
        QTRY_COMPARE(e.sends().size(), 2);
        QCOMPARE(e.sends().last().object().value(QStringLiteral("content")).toString(), QStringLiteral("Plan.DOCX"));
        QTRY_VERIFY(!uploadTitle->isVisible());

        // The dialogs in the dark theme, with an upload held in progress.
        if (!qEnvironmentVariableIsEmpty("NOLU_SCREENSHOT_DIR")) {
            themeProvider().select(ThemeNotifier::Mode::Dark);
            e.fake.overrideRoute("POST", QStringLiteral("/media"), Override::delayed(1500).once());
            QMetaObject::invokeMethod(controller, "offerFile", Q_ARG(QString, e.picture(QStringLiteral("dark.png"))),
                                      Q_ARG(QString, QStringLiteral("image")));
            QVERIFY(saveScreenshot(view, QStringLiteral("attach-confirm"), QStringLiteral("dark"), 400));
            tap(view, item(view.contentItem(), "attachConfirmSend"));
            QVERIFY(saveScreenshot(view, QStringLiteral("attach-uploading"), QStringLiteral("dark"), 400));
            QTRY_COMPARE_WITH_TIMEOUT(e.sends().size(), 3, 5000);
            QMetaObject::invokeMethod(sheet, "open");
            QVERIFY(saveScreenshot(view, QStringLiteral("attach-sheet"), QStringLiteral("dark"), 500));
            themeProvider().select(ThemeNotifier::Mode::Light);
        }

        verifyNoQmlProblems();
    }

    void voiceNoteItemRecordsAndUploads()
    {
        AttachEnv e;
        FakeAudioCapture recorder;
        engine::PluginRegistry::instance().registerPlugin(
            QLatin1String(engine::AudioCapturePlugin::kRegistrationName), &recorder);
        QmlProblemWatch::problems().clear();
        QString error;
        auto window = showThemedWindow("property ChatSession session\n VoiceNoteRecorder { objectName: \"voice\"; session: parent.session }",
                                       error, {600, 500}, {}, {{QStringLiteral("session"), QVariant::fromValue(&e.session)}});
        QVERIFY2(window, qPrintable(error));
        QQuickItem *root = window->rootObject();
        auto *voice = root->findChild<QQuickItem *>(QStringLiteral("voice"));
        QMetaObject::invokeMethod(voice, "start");
        QTRY_VERIFY(voice->property("recording").toBool());
        QMetaObject::invokeMethod(voice, "stopAndSend");
        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/messages")));
        QCOMPARE(e.sends().first().object().value(QStringLiteral("type")).toString(), QStringLiteral("audio"));
        QTRY_COMPARE(snackBarHostProvider().message(), QStringLiteral("Attachment sent!"));
        QFile::remove(recorder.path);

        // Closing mid-recording leaves no file behind.
        QMetaObject::invokeMethod(voice, "start");
        QTRY_VERIFY(voice->property("recording").toBool());
        const QString inProgress = recorder.path;
        delete root;
        QTRY_VERIFY(!recorder.running);
        QVERIFY(!QFileInfo::exists(inProgress));
        engine::PluginRegistry::instance().unregisterPlugin(
            QLatin1String(engine::AudioCapturePlugin::kRegistrationName));
        verifyNoQmlProblems();
    }
};

QTEST_MAIN(TestAttachmentFlow)
#include "tst_attachmentflow.moc"
