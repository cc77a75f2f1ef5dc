// The attachment flow against the fake service: pickers, the size and video
// length limits, the confirmation, and the upload dialog's upload, send,
// failure, retry and cancel.

#include "attachments/AttachTestEnv.h"

#include "features/chat/ui/attachments/AttachmentController.h"
#include "features/chat/ui/attachments/AttachmentMedia.h"
#include "features/chat/ui/attachments/UploadController.h"

#include <QRegularExpression>

using namespace nolu;
using namespace nolu::test;

namespace {
// The message a send put on the wire.
QJsonObject lastSend(const AttachEnv &e)
{
    // With nothing sent, the empty object makes every field lookup read as an empty string, so a
    // caller's comparison fails instead of last() running on an empty list.
    const auto sent = e.sends();
    return sent.isEmpty() ? QJsonObject() : sent.last().object();
}

// An upload of `path` into the env's chat (`type` empty: the controller's default).
void prepareUpload(UploadController &upload, AttachEnv &e, const QString &path, const QString &type = {})
{
    // The controller is handed pointers into the env, so callers declare the env first and the
    // controller after it; the controller is then destroyed before what it points to.
    upload.setSession(&e.session);
    upload.setApiClient(e.client->api.get());
    upload.setFilePath(path);
    if (!type.isEmpty())
        upload.setMediaType(type);
}

// Starts the upload and runs the event loop until uploading() turns false, for at most 5 seconds.
// Success and failure both end the wait, so the caller must check failed(), error() or the signals
// itself. A second call on the same controller acts as Retry. A time-out here records a failure
// but returns only from this helper, and the caller carries on.
void runUpload(UploadController &upload)
{
    QSignalSpy changed(&upload, &UploadController::changed);
    upload.start();
    QTRY_VERIFY_WITH_TIMEOUT(!upload.uploading(), 5000);
}
} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. Tests that need the fake service build their own AttachEnv, so their request counts and
// overrides are their own.
class TestAttachments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The two rows sit on either side of the limit: 100 × 1024 × 1024 = 104857600 bytes still
    // passes, and 104857601 does not.
    void sizeLimitIncludesOneHundredMebibytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exactly 100 MiB") << qint64(104857600) << true;
        QTest::newRow("one byte more") << qint64(104857601) << false;
    }
    void sizeLimitIncludesOneHundredMebibytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, accepted);
        AttachEnv e;
        AttachmentController attach;
        QSignalSpy confirm(&attach, &AttachmentController::confirmationRequested);
        QSignalSpy limit(&attach, &AttachmentController::limitExceeded);
        // The size is judged within the call: both spies are read straight afterwards without
        // running the event loop.
        attach.offerFile(e.file(QStringLiteral("big.bin"), bytes), QStringLiteral("document"));
        // Exactly one of the two signals may fire, so a refused file never opens the confirmation
        // as well.
        QCOMPARE(confirm.size(), accepted ? 1 : 0);
        QCOMPARE(limit.size(), accepted ? 0 : 1);
        if (accepted) {
            // 104857600 / 1048576 is 100, shown with two decimals here, while the limit message
            // below uses one.
            QCOMPARE(attach.pendingSizeText(), QStringLiteral("100.00 MB"));
        } else {
            // 104857601 bytes is about 100.000001 MB and rounds to 100.0, so the message names the
            // same figure as the limit although the file is over it.
            QCOMPARE(limit.first().first().toString(),
                     QStringLiteral("Selected file \"big.bin\" is 100.0 MB, which exceeds the maximum limit of "
                                    "100 MB. Please choose a file up to 100 MB."));
            // A refused file must not stay behind as the pending one.
            QVERIFY(attach.pendingPath().isEmpty());
        }
    }

    // Each row gives a file name and media type and the texts the confirmation must show for them.
    // The badge is the extension in capitals, or FILE when there is none.
    void confirmationDescribesTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("size");
        // Decides whether the size column counts: picture rows leave it empty, and the test does
        // not compare it for them.
        QTest::addColumn<bool>("picture");
        // clang-format off: one case a line
        QTest::newRow("upper-case extension") << "Report.PDF"
                                              << "document" << true << "Send Document"
                                              << "PDF"
                                              << "< 0.01 MB" << false;
        QTest::newRow("no extension") << "notes"
                                      << "document" << true << "Send Document"
                                      << "FILE"
                                      << "< 0.01 MB"
                                      << false;
        QTest::newRow("picture") << "cat.png"
                                 << "image" << true << "Send Photo"
                                 << "PNG"
                                 << "" << true;
        // A path with nothing behind it still gets its confirmation; it has no size text, rather
        // than the "< 0.01 MB" of a tiny file.
        QTest::newRow("missing file counts as 0 bytes") << "gone.mp4"
                                                        << "video" << false << "Send Video"
                                                        << "MP4"
                                                        << "" << false;
        // clang-format on
    }
    void confirmationDescribesTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, exists);
        QFETCH(QString, title);
        QFETCH(QString, badge);
        QFETCH(QString, size);
        QFETCH(bool, picture);
        AttachEnv e;
        // Rows with exists set to false keep this path, at which no file is created.
        QString path = e.files.filePath(name);
        // The 3000 bytes are about 0.003 MB, which two decimals would show as 0.00; that is why
        // those rows expect "< 0.01 MB".
        if (exists)
            path = type == QLatin1String("image") ? e.picture(name) : e.file(name, 3000);
        AttachmentController attach;
        QSignalSpy confirm(&attach, &AttachmentController::confirmationRequested);
        attach.offerFile(path, type);
        QCOMPARE(confirm.size(), 1);
        QCOMPARE(attach.confirmTitle(), title);
        QCOMPARE(attach.pendingBadge(), badge);
        QCOMPARE(attach.pendingFileName(), name);
        QCOMPARE(attach.pendingIsPicture(), picture);
        if (!picture)
            QCOMPARE(attach.pendingSizeText(), size);
    }

    void dismissedConfirmationSendsNothing()
    {
        AttachEnv e;
        AttachmentController attach;
        QSignalSpy upload(&attach, &AttachmentController::uploadRequested);
        attach.offerFile(e.file(QStringLiteral("a.txt")), QStringLiteral("document"));
        // Dismissing has to clear the pending file as well as close the question, or the accept on
        // the next line would still request an upload.
        attach.dismissConfirmation();
        attach.acceptConfirmation(QStringLiteral("late")); // nothing is pending any more
        QCOMPARE(upload.size(), 0);
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/media")), 0);

        // A dismissal must not block the next file. The spy is the same one, so its count of 1
        // below covers both offers.
        attach.offerFile(e.file(QStringLiteral("b.txt")), QStringLiteral("document"));
        attach.acceptConfirmation(QStringLiteral("  Look  "));
        QCOMPARE(upload.size(), 1);
        // The third argument of uploadRequested is the caption, with the spaces around it trimmed
        // off.
        QCOMPARE(upload.first().at(2).toString(), QStringLiteral("Look"));
    }

    // The length is cut to whole seconds before it is compared with 60: 60900 ms counts as 60 and
    // passes, 61000 ms counts as 61 and is refused.
    void videoLengthIsCountedInWholeSeconds_data()
    {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("snack");
        QTest::newRow("60.9 s") << qint64(60900) << QString() << true << QString();
        QTest::newRow("61 s") << qint64(61000) << QString() << false
                              << QStringLiteral("Video exceeds maximum duration of 1 minute.");
        // The duration of 0 would pass the length check, so this row shows that a probe failure is
        // reported on its own account.
        QTest::newRow("unreadable") << qint64(0) << QStringLiteral("not a playable video") << false
                                    << QStringLiteral("Error selecting video: not a playable video");
    }
    void videoLengthIsCountedInWholeSeconds()
    {
        QFETCH(qint64, durationMs);
        QFETCH(QString, failure);
        QFETCH(bool, offered);
        QFETCH(QString, snack);
        AttachEnv e;
        // The probe and the picker's answer are set before pickVideo(), which uses both.
        e.probe->duration = durationMs;
        e.probe->failure = failure;
        e.selector.openAnswer = e.file(QStringLiteral("clip.mp4"));
        AttachmentController attach;
        QSignalSpy confirm(&attach, &AttachmentController::confirmationRequested);
        attach.pickVideo();
        // The pick finishes through the event loop. Waiting for the probe call first proves that
        // the pick really ran; busy() being false would not show that alone.
        QTRY_COMPARE(e.probe->probed.size(), 1);
        QTRY_VERIFY(!attach.busy());
        QCOMPARE(confirm.size(), offered ? 1 : 0);
        QCOMPARE(e.selector.calls.size(), 1);
        // The video chooser has to name mp4 among the extensions of its first file filter.
        QVERIFY(e.selector.calls.first().acceptedTypes.first().extensions.contains(QStringLiteral("mp4")));
        if (offered) {
            QCOMPARE(attach.pendingType(), QStringLiteral("video"));
        } else {
            QVERIFY(snackBarHostProvider().showing());
            QCOMPARE(snackBarHostProvider().message(), snack);
            QCOMPARE(snackBarHostProvider().kind(), QStringLiteral("error"));
        }
    }

    // No openAnswer is set on the selector, and the controller has to take that as the person
    // closing each chooser without a choice.
    void cancelledPickersOfferNothing()
    {
        AttachEnv e;
        AttachmentController attach;
        QSignalSpy confirm(&attach, &AttachmentController::confirmationRequested);
        attach.pickGallery();
        attach.pickDocument();
        attach.pickVideo();
        // The calls are recorded in the order of the picks, so index 0 is the gallery, 1 the
        // document chooser and 2 the video chooser; the checks below rely on this.
        QTRY_COMPARE(e.selector.calls.size(), 3);
        // Gives a wrongly emitted confirmation time to arrive before its absence is checked.
        QTest::qWait(20);
        QCOMPARE(confirm.size(), 0);
        // A cancelled video pick stops before the probe, as there is no file to measure.
        QVERIFY(e.probe->probed.isEmpty());
        // The document chooser offers every file, the gallery pictures only.
        QVERIFY(e.selector.calls.at(1).acceptedTypes.isEmpty());
        QVERIFY(e.selector.calls.at(0).acceptedTypes.first().extensions.contains(QStringLiteral("png")));
    }

    void cameraOpensTheCameraAppOrFallsBackToTheGallery()
    {
        AttachEnv e;
        AttachmentController attach;
        // The camera flag is flipped after the controller is built, so cameraAvailable() has to
        // ask again on each call and not keep its first answer.
        QVERIFY(!attach.cameraAvailable());
        e.camera->camera = true;
        QVERIFY(attach.cameraAvailable());
        QSignalSpy confirm(&attach, &AttachmentController::confirmationRequested);
        const QUrl cameraApp(QStringLiteral("microsoft.windows.camera:"));

        // No camera application: pick a picture instead.
        e.selector.openAnswer = e.picture(QStringLiteral("shot.png"));
        // The launcher is asked for the camera address first. That address is not in launchable
        // yet, so the pick goes on to the file selector, which answers with shot.png.
        attach.pickCamera();
        QTRY_COMPARE(confirm.size(), 1);
        QCOMPARE(e.launcher.asked, QList<QUrl>{cameraApp});
        QCOMPARE(attach.pendingType(), QStringLiteral("image"));
        // Clears the picture from the first half, so that the second half starts with nothing
        // pending.
        attach.dismissConfirmation();

        // With it, the camera application starts and nothing is offered here.
        e.launcher.launchable = {cameraApp};
        attach.pickCamera();
        QTRY_COMPARE(e.launcher.launched.size(), 1);
        QTest::qWait(20);
        // Both counts are still those of the first pick: starting the camera application opened no
        // chooser and asked for no second confirmation.
        QCOMPARE(e.selector.calls.size(), 1);
        QCOMPARE(confirm.size(), 1);
    }

    // partType is the content type of the uploaded file part, kind the form field named type sent
    // along with it, and text the content of the chat message that follows.
    void uploadSendsTheMediaMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QByteArray>("partType");
        QTest::addColumn<QString>("kind");
        // A caption replaces the default text for a picture, but for a document it goes on a new
        // line after the file name.
        QTest::addColumn<QString>("text");
        // clang-format off: one case a line
        QTest::newRow("png as jpeg, caption wins") << "cat.png"
                                                   << "image"
                                                   << " Look " << QByteArray("image/jpeg")
                                                   << "image"
                                                   << "Look";
        QTest::newRow("photo without caption") << "cat.png"
                                               << "image"
                                               << "" << QByteArray("image/jpeg") << "image"
                                               << "📷 Photo";
        QTest::newRow("video") << "clip.mp4"
                               << "video"
                               << "" << QByteArray("video/mp4") << "video"
                               << "📹 Video";
        // The upper-case extension still has to lead to application/pdf, while the name itself
        // keeps its case.
        QTest::newRow("document keeps its name") << "Report.PDF"
                                                 << "document"
                                                 << "" << QByteArray("application/pdf")
                                                 << "document"
                                                 << "Report.PDF";
        // The receiver reads the name from the first line, the caption from the rest.
        QTest::newRow("document keeps its name before its caption") << "Report.PDF"
                                                                    << "document"
                                                                    << " Q3 report, please read " << QByteArray("application/pdf")
                                                                    << "document"
                                                                    << "Report.PDF\nQ3 report, please read";
        QTest::newRow("voice note") << "voice_1700000000000.aac"
                                    << "audio"
                                    << "" << QByteArray("audio/aac")
                                    << "audio"
                                    << "🎤 Voice message";
        // clang-format on
    }
    void uploadSendsTheMediaMessage()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, caption);
        QFETCH(QByteArray, partType);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        AttachEnv e;
        // 300000 bytes is about 0.29 MB, so the progress text has a figure above 0.0 to show for
        // these files.
        const QString path = type == QLatin1String("image") ? e.picture(name) : e.file(name, 300000);
        UploadController upload;
        prepareUpload(upload, e, path);
        upload.setMediaType(type);
        upload.setCaption(caption);
        QSignalSpy done(&upload, &UploadController::done);
        QSignalSpy sent(&upload, &UploadController::sent);
        QSignalSpy snacks(&snackBarHostProvider(), &SnackBarHost::currentChanged);
        runUpload(upload);
        // Checked first because it prints the error text, which says more than a wrong signal
        // count would.
        QVERIFY2(upload.error().isEmpty(), qPrintable(upload.error()));
        QCOMPARE(done.size(), 1);
        QCOMPARE(sent.size(), 1);

        const auto media = e.fake.lastRequest("POST", QStringLiteral("/media"));
        // Stops the test here when no upload arrived, before the pointer is used.
        QVERIFY(media);
        QCOMPARE(media->part("file")->contentType, partType);
        // The picture's name stays cat.png even though its part is labelled image/jpeg.
        QCOMPARE(media->part("file")->fileName, name);
        QCOMPARE(QString::fromUtf8(media->part("type")->data), kind);
        // The id is taken from the service's own store, which holds just this upload. With nothing
        // stored, value(0) gives an empty string and the next line fails.
        const QString mediaId = e.fake.state().media.keys().value(0);
        QVERIFY(!mediaId.isEmpty());

        QCOMPARE(e.sends().size(), 1);
        const QJsonObject message = lastSend(e);
        QCOMPARE(message.value(QStringLiteral("type")).toString(), type);
        QCOMPARE(message.value(QStringLiteral("content")).toString(), text);
        // Ties the two requests together: the message has to carry the id the service gave to this
        // upload.
        QCOMPARE(message.value(QStringLiteral("media_id")).toString(), mediaId);
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Attachment sent!"));
        QCOMPARE(snackBarHostProvider().durationMs(), 1000);
        // The progress reached the whole request.
        QCOMPARE(upload.progress(), 1.0);
        // A total above zero shows that the 1.0 rests on bytes really counted.
        QVERIFY(upload.totalBytes() > 0);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d MB / \\d+\\.\\d MB$")).match(upload.bytesText()).hasMatch());
        QCOMPARE(upload.percentText(), QStringLiteral("100%"));
    }

    // An empty mediaId stands for "no id found". A uuid wins over an id, and a numeric id is
    // turned into text.
    void mediaIdIsReadFromUuidOrId_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("mediaId");
        QTest::newRow("numeric id") << QJsonValue(QJsonObject{{"id", 42}}) << "42";
        QTest::newRow("uuid first") << QJsonValue(QJsonObject{{"uuid", "u-1"}, {"id", 7}}) << "u-1";
        QTest::newRow("none") << QJsonValue(QJsonObject{}) << "";
        // A data value of the wrong JSON type has to give no id, just as an empty object does.
        QTest::newRow("not a map") << QJsonValue(QJsonArray{1}) << "";
    }
    void mediaIdIsReadFromUuidOrId()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QString, mediaId);
        const auto id = attachments::mediaIdOf(QJsonObject{{"success", true}, {"data", data}});
        QCOMPARE(id.value_or(QString()), mediaId);
        // value_or() above makes a missing id and an empty one look alike; this tells them apart,
        // since a missing id must be an empty optional.
        QCOMPARE(id.has_value(), !mediaId.isEmpty());
    }

    void numericMediaIdIsSentAsText()
    {
        AttachEnv e;
        // The reply holds a number and no uuid, so the id has to pass through the number-to-text
        // case on its way into the message.
        e.fake.overrideRoute("POST", QStringLiteral("/media"),
                             Override::json(200, FakeService::okBody(QJsonObject{{"id", 42}})).once());
        UploadController upload;
        prepareUpload(upload, e, e.file(QStringLiteral("a.txt")));
        runUpload(upload);
        QCOMPARE(lastSend(e).value(QStringLiteral("media_id")).toString(), QStringLiteral("42"));
    }

    void missingMediaIdFailsAndRetryStartsOver()
    {
        AttachEnv e;
        // A 200 reply without any id: the request succeeds, yet the upload has to count as failed.
        // once() limits this to the first request, so Retry meets the service's normal answer.
        e.fake.overrideRoute("POST", QStringLiteral("/media"),
                             Override::json(200, FakeService::okBody(QJsonObject{{"name", "x"}})).once());
        UploadController upload;
        prepareUpload(upload, e, e.picture(QStringLiteral("p.png")), QStringLiteral("image"));
        QSignalSpy done(&upload, &UploadController::done);
        runUpload(upload);
        QVERIFY(upload.failed());
        QCOMPARE(upload.title(), QStringLiteral("Upload Failed"));
        QCOMPARE(upload.error(), QStringLiteral("Exception: Server did not return a media ID"));
        QCOMPARE(done.size(), 0);
        QCOMPARE(e.sends().size(), 0);

        // Retry: back to zero, a new request, and this time the message goes out.
        QList<double> progressSeen;
        // Connected only after the failed run, so the first value recorded belongs to the retry
        // and shows the reset to zero.
        connect(&upload, &UploadController::changed, this, [&] { progressSeen << upload.progress(); });
        runUpload(upload);
        QCOMPARE(progressSeen.first(), 0.0);
        QVERIFY(!upload.failed());
        QCOMPARE(upload.title(), QStringLiteral("Uploading File"));
        // The first reply gave no id to reuse, so Retry has to upload the file again, unlike after
        // a failed send.
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/media")), 2);
        QCOMPARE(e.sends().size(), 1);
        QCOMPARE(done.size(), 1);
    }

    // Only the send failed: Retry sends the uploaded file's message again
    // (the same media id, the same client message id) and uploads nothing;
    // the chat shows one message.
    void retryAfterAFailedSendDoesNotUploadAgain()
    {
        AttachEnv e;
        // Only the first message request fails; the upload before it is answered normally and
        // leaves a media id to keep.
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(500, FakeService::failBody(QStringLiteral("Try later"))).once());
        UploadController upload;
        prepareUpload(upload, e, e.picture(QStringLiteral("p.png")), QStringLiteral("image"));
        QSignalSpy done(&upload, &UploadController::done);
        runUpload(upload);
        QVERIFY(upload.failed());
        // A 500 shows a general text and not the service's own "Try later"; the 422 in
        // failuresShowTheirText shows the service's words.
        QCOMPARE(upload.error(), QStringLiteral("Server error. Please try again shortly."));
        // The refused request counts too, which is why two sends are expected after the retry.
        QCOMPARE(e.sends().size(), 1);

        runUpload(upload);
        QVERIFY(!upload.failed());
        QCOMPARE(done.size(), 1);
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/media")), 1);
        const auto sends = e.sends();
        QCOMPARE(sends.size(), 2);
        QCOMPARE(sends[1].object().value(QStringLiteral("media_id")), sends[0].object().value(QStringLiteral("media_id")));
        QCOMPARE(sends[1].object().value(QStringLiteral("client_message_id")),
                 sends[0].object().value(QStringLiteral("client_message_id")));
        // The session's own list must hold a single entry that ends up as sent, not a failed
        // message beside a new one.
        const QList<MessageModel> shown = e.session.notifier()->state().messages;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].status, QStringLiteral("sent"));
    }

    // The same kind of refusal is worded by step: a refused upload shows the exception with its
    // status code, a refused send only the service's message.
    void failuresShowTheirText_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("error");
        // clang-format off: one case a line
        QTest::newRow("upload refused") << "/media"
                                        << "ApiException(413): File too large";
        QTest::newRow("send refused") << "/messages"
                                      << "Not allowed";
        // clang-format on
    }
    void failuresShowTheirText()
    {
        QFETCH(QString, route);
        QFETCH(QString, error);
        AttachEnv e;
        const QString message = route == QLatin1String("/media") ? QStringLiteral("File too large")
                                                                 : QStringLiteral("Not allowed");
        // There is no once() here, so the route refuses for the whole test: 413 for the upload,
        // 422 for the message. In the second case the upload itself succeeds first.
        e.fake.overrideRoute("POST", route, Override::json(route == QLatin1String("/media") ? 413 : 422, FakeService::failBody(message)));
        UploadController upload;
        prepareUpload(upload, e, e.file(QStringLiteral("a.txt")));
        QSignalSpy done(&upload, &UploadController::done);
        runUpload(upload);
        QVERIFY(upload.failed());
        QCOMPARE(upload.error(), error);
        // A refused send is never reported as sent.
        QCOMPARE(done.size(), 0);
        QVERIFY(snackBarHostProvider().message() != QStringLiteral("Attachment sent!"));
    }

    void cancelAbortsAndSendsNothing()
    {
        AttachEnv e;
        // The service answers late: the id would arrive after the cancel.
        e.fake.overrideRoute("POST", QStringLiteral("/media"), Override::delayed(400).once());
        UploadController upload;
        prepareUpload(upload, e, e.file(QStringLiteral("a.txt")));
        QSignalSpy done(&upload, &UploadController::done);
        QSignalSpy sent(&upload, &UploadController::sent);
        // Calls start() directly, because runUpload() would wait for the end and leave nothing to
        // cancel.
        upload.start();
        // Makes sure the request is under way, so that cancel() meets an upload in flight and not
        // one still to begin.
        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/media")));
        upload.cancel();
        // done is emitted by cancel() itself, before the event loop runs again. It says that the
        // dialog is finished, not that anything was sent; sent is the signal for that.
        QCOMPARE(done.size(), 1);
        QVERIFY(!upload.uploading());
        // Longer than the 400 ms delay, so a late reply would have had time to trigger a message.
        QTest::qWait(700);
        QCOMPARE(e.sends().size(), 0);
        QCOMPARE(sent.size(), 0);
        QVERIFY(!snackBarHostProvider().showing());
    }

    void abortStopsTheRequestItself()
    {
        AttachEnv e;
        // The service never answers this request, so only the abort can end it in good time.
        e.fake.overrideRoute("POST", QStringLiteral("/media"), Override::silence().once());
        // Passed to uploadFile() by address, so it is declared before the task and outlives it.
        RequestAbort abort;
        auto task = e.client->api->uploadFile(QStringLiteral("/media"), e.file(QStringLiteral("a.txt")),
                                              QStringLiteral("file"), std::nullopt, std::nullopt, {}, &abort);
        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/media")));
        // Started once the request has arrived, so it times the abort alone.
        QElapsedTimer clock;
        clock.start();
        abort.abort();
        try {
            // Waiting on the task throws its ApiException here; if it returns normally the upload
            // was not stopped, and the next line fails the test.
            async::waitFor(std::move(task));
            QFAIL("an aborted upload must fail");
        } catch (const ApiException &error) {
            // The code sets an abort apart from a time-out or a network error, which would also
            // throw.
            QCOMPARE(error.errorCode().value_or(QString()), QStringLiteral("CANCELLED"));
        }
        // Well before any time-out.
        QVERIFY(clock.elapsed() < 2000);
    }

    void closingTheDialogWithdrawsTheUpload()
    {
        AttachEnv e;
        e.fake.overrideRoute("POST", QStringLiteral("/media"), Override::delayed(300).once());
        // Held by pointer so that the test can destroy it in the middle of the upload.
        auto upload = std::make_unique<UploadController>();
        upload->setSession(&e.session);
        upload->setApiClient(e.client->api.get());
        upload->setFilePath(e.file(QStringLiteral("a.txt")));
        upload->start();
        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/media")));
        // Destroys the controller without calling cancel(), so its destruction alone has to keep
        // the later reply from sending a message or reaching the deleted object.
        upload.reset();
        // Twice the 300 ms delay, so the reply would have come by now.
        QTest::qWait(600);
        QCOMPARE(e.sends().size(), 0);
    }
};

// Supplies main(). The test class is declared in a .cpp file, so its moc output has to be included
// after it.
QTEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
