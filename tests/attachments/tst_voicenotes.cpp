// Voice notes: the hold-to-record controller over a scripted recorder and over
// the real GStreamer recorder, and a finished note through the upload dialog's
// controller to the fake service.

#include "attachments/AttachTestEnv.h"

#include "features/chat/ui/attachments/UploadController.h"
#include "features/chat/ui/voice/VoiceNoteController.h"
#include "plugins/audio_capture/GstAudioCapture.h"
#include "support/fakes/FakeAudioCapture.h"
#include "support/fakes/FakePermissions.h"

#include <QDir>

using namespace nolu;
using namespace nolu::test;
using namespace std::chrono_literals;

namespace {
// Swaps the process-wide clock for a manual one and gives the controller a scripted recorder. The
// controller is declared last but for the folder name, so it is destroyed before the recorder and
// the clock it works with.
struct VoiceEnv : AttachEnv {
    FakeAudioCapture recorder;
    async::ManualClock clock;
    VoiceNoteController voice;
    // The base class is built before these members, so its files can already be used here. The
    // folder name is kept because tests compare full paths with it.
    QString folder = files.filePath(QStringLiteral("voice"));

    VoiceEnv()
    {
        async::Clock::setInstance(&clock);
        voice.setRecorder(&recorder);
        voice.setFolder(folder);
        // The counter goes up once a tick, not once a real second, so five counted "seconds" take
        // about 50 ms here.
        voice.setTickInterval(10ms);
    }
    // The destructor body runs before the members go, so the global pointer is cleared while the
    // clock still exists.
    ~VoiceEnv() { async::Clock::setInstance(nullptr); }

    // Lists plain files only. A folder that does not exist gives an empty list too, so "nothing
    // left" also holds when no recording ever got as far as creating it.
    QStringList leftFiles() const { return QDir(folder).entryList(QDir::Files); }
};
} // namespace

class TestVoiceNotes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fiveSecondHoldCountsToFiveAndSendsOnce()
    {
        VoiceEnv e;
        QList<int> counts;
        // The count is noted before the stop is asked for. If stopping sets the counter back
        // inside this same call, the nested signal then appends its 0 after the 5 and not before
        // it.
        connect(&e.voice, &VoiceNoteController::recordSecondsChanged, this, [&] {
            counts << e.voice.recordSeconds();
            if (e.voice.recordSeconds() == 5)
                e.voice.stopAndSend(); // the release after five ticks
        });
        QSignalSpy handed(&e.voice, &VoiceNoteController::uploadRequested);
        e.voice.startRecording();
        // Starting is asynchronous, as permission and the recorder both answer through tasks, so
        // the test waits for the state and does not read it at once.
        QTRY_VERIFY(e.voice.recording());
        QCOMPARE(e.voice.recordSeconds(), 0);
        QTRY_COMPARE(handed.size(), 1);
        // One entry for each tick and a last 0 when stopping resets the counter. The starting 0 is
        // absent because nothing changed at that point.
        QCOMPARE(counts, (QList<int>{1, 2, 3, 4, 5, 0}));
        QVERIFY(!e.voice.recording());
        // The whole list is compared, so a second start, a second stop or a stray cancel would
        // fail here as well as a wrong order.
        QCOMPARE(e.recorder.calls, (QStringList{"permission", "start", "stop"}));
        const QString path = handed.first().first().toString();
        // The number is the manual clock's reading. This test never advances that clock, so the
        // name can be written out in full.
        QCOMPARE(path, e.folder + QStringLiteral("/voice_1700000000000.aac"));
        QCOMPARE(e.recorder.lastConfig.encoder, QStringLiteral("aacLc"));
        QCOMPARE(e.recorder.lastConfig.bitRate, 128000);
        QCOMPARE(e.recorder.lastConfig.sampleRate, 44100);
        QCOMPARE(e.recorder.lastConfig.channels, 2);
        // The three kinds of processing must all be off; one of them switched on is enough to
        // fail.
        QVERIFY(!e.recorder.lastConfig.autoGain && !e.recorder.lastConfig.echoCancel
                && !e.recorder.lastConfig.noiseSuppress);

        // The note goes through the upload dialog as audio.
        UploadController upload;
        upload.setSession(&e.session);
        upload.setApiClient(e.client->api.get());
        upload.setFilePath(path);
        upload.setMediaType(QStringLiteral("audio"));
        upload.start();
        QTRY_VERIFY(!upload.uploading());
        QCOMPARE(upload.fileName(), QStringLiteral("voice_1700000000000.aac"));
        QCOMPARE(e.sends().size(), 1);
        const QJsonObject message = e.sends().first().object();
        QCOMPARE(message.value(QStringLiteral("type")).toString(), QStringLiteral("audio"));
        QCOMPARE(message.value(QStringLiteral("content")).toString(), QStringLiteral("🎤 Voice message"));
        QCOMPARE(e.fake.lastRequest("POST", QStringLiteral("/media"))->part("file")->contentType,
                 QByteArray("audio/aac"));
        // A sent note's file stays where it is.
        QVERIFY(QFileInfo::exists(path));
        // Three more tick intervals pass before the second look at the spy, so a timer still
        // running after the stop would have had time to hand the note over again.
        QTest::qWait(30);
        QCOMPARE(handed.size(), 1);
    }

    void tinyRecordingSendsNothingAndLeavesNothing()
    {
        VoiceEnv e;
        // One byte under the limit is the largest recording that still counts as too small, so
        // this checks the edge of the rule.
        e.recorder.recordedBytes = VoiceNoteController::kMinimumBytes - 1;
        QSignalSpy handed(&e.voice, &VoiceNoteController::uploadRequested);
        e.voice.startRecording();
        QTRY_VERIFY(e.voice.recording());
        e.voice.stopAndSend();
        QTRY_VERIFY(!e.voice.recording());
        // A hand-over that came late would be missed by an immediate check, so the event loop runs
        // on for a moment first.
        QTest::qWait(20);
        QCOMPARE(handed.size(), 0);
        QCOMPARE(e.leftFiles(), QStringList());
    }

    void releaseDuringAPendingStartLeavesNoRecorderRunning_data()
    {
        QTest::addColumn<bool>("duringPermission");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("release while starting") << false << false;
        QTest::newRow("cancel while starting") << false << true;
        QTest::newRow("release while asking permission") << true << false;
    }
    // The start is frozen at a chosen step, the button is let go, and only then may the start go
    // on. The controller has to remember the release, since at that moment there is no running
    // recording to stop.
    void releaseDuringAPendingStartLeavesNoRecorderRunning()
    {
        QFETCH(bool, duringPermission);
        QFETCH(bool, cancel);
        VoiceEnv e;
        // Exactly one of the two holds is set, so the start waits either for the permission or for
        // the recorder, never for both.
        e.recorder.holdPermission = duringPermission;
        e.recorder.holdStart = !duringPermission;
        QSignalSpy handed(&e.voice, &VoiceNoteController::uploadRequested);
        e.voice.startRecording();
        // Checked without waiting: the pending state must be visible as soon as startRecording
        // returns, or a very quick release would find nothing to call off.
        QVERIFY(e.voice.startPending());
        if (cancel)
            e.voice.cancelRecording();
        else
            e.voice.stopAndSend();
        // Lets the held step finish, with the release or cancel already noted by the controller.
        e.recorder.release();
        QTRY_VERIFY(!e.voice.startPending());
        QVERIFY(!e.voice.recording());
        QVERIFY(!e.recorder.running);
        // Held at the permission, the recorder is never started and so needs no cancel. Held at
        // the start, it did start, and even a plain release must then end in a cancel, because
        // there is no note to send.
        QCOMPARE(e.recorder.calls.contains(QStringLiteral("cancel")), !duringPermission);
        QCOMPARE(e.recorder.calls.contains(QStringLiteral("start")), !duringPermission);
        QCOMPARE(handed.size(), 0);
        QCOMPARE(e.leftFiles(), QStringList());
        // The button works again afterwards.
        e.recorder.holdStart = false;
        // With both holds off, a new hold must reach recording. A pending or cancelled mark left
        // over from the first attempt would block it.
        e.recorder.holdPermission = false;
        e.voice.startRecording();
        QTRY_VERIFY(e.voice.recording());
    }

    void cancelDiscardsTheRecordingButNeverASentNote()
    {
        VoiceEnv e;
        QSignalSpy handed(&e.voice, &VoiceNoteController::uploadRequested);
        e.voice.startRecording();
        QTRY_VERIFY(e.voice.recording());
        const QString first = e.voice.recordPath();
        e.voice.stopAndSend();
        QTRY_COMPARE(handed.size(), 1);

        // A short tap later: the recorder's cancel runs, the sent note stays.
        e.voice.cancelRecording();
        // The controller passes the cancel on even though nothing is being recorded. The risk is
        // that it still remembers the last path and deletes a file that was already handed over.
        QTRY_VERIFY(e.recorder.calls.endsWith(QStringLiteral("cancel")));
        QVERIFY(QFileInfo::exists(first));

        // A cancelled recording is deleted.
        e.clock.advance(5000);
        e.voice.startRecording();
        QTRY_VERIFY(e.voice.recording());
        const QString second = e.voice.recordPath();
        // The manual clock stands still by itself, so without the advance above both recordings
        // would get the same name and the check on the deleted file would look at the sent note.
        QVERIFY(second != first);
        e.voice.cancelRecording();
        QTRY_VERIFY(!e.voice.recording());
        QVERIFY(!QFileInfo::exists(second));
        QCOMPARE(handed.size(), 1);
    }

    void closingTheScreenEndsTheRecordingUnsent()
    {
        VoiceEnv e;
        // A controller of its own on the heap, so it can be destroyed in mid-recording while the
        // recorder and the folder live on.
        auto voice = std::make_unique<VoiceNoteController>();
        voice->setRecorder(&e.recorder);
        voice->setFolder(e.folder);
        QSignalSpy handed(voice.get(), &VoiceNoteController::uploadRequested);
        voice->startRecording();
        QTRY_VERIFY(voice->recording());
        voice.reset(); // the screen is gone
        // The recorder may finish its cancel after the controller has gone, so this waits. That
        // work must not lean on the destroyed controller.
        QTRY_VERIFY(!e.recorder.running);
        QCOMPARE(e.recorder.calls.last(), QStringLiteral("cancel"));
        QTRY_COMPARE(e.leftFiles(), QStringList());
        QCOMPARE(handed.size(), 0);
    }

    void refusedMicrophoneShowsTheMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requestAnswer");
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("allowed");
        using S = engine::PermissionsPlugin::Status;
        QTest::newRow("permanently denied") << int(S::PermanentlyDenied) << int(S::Denied) << true << false;
        QTest::newRow("denied, then refused") << int(S::Denied) << int(S::Denied) << true << false;
        QTest::newRow("denied, then granted") << int(S::Denied) << int(S::Granted) << true << true;
        QTest::newRow("granted without a microphone") << int(S::Granted) << int(S::Granted) << false << false;
    }
    // Runs the real recorder's permission logic against scripted answers. Rows that end in a
    // refusal then go through the controller to see what the user is told.
    void refusedMicrophoneShowsTheMessage()
    {
        QFETCH(int, status);
        QFETCH(int, requestAnswer);
        QFETCH(bool, input);
        QFETCH(bool, allowed);
        using P = engine::PermissionsPlugin;
        VoiceEnv e;
        FakePermissions permissions;
        permissions.statuses.insert(P::Permission::Microphone, P::Status(status));
        permissions.requestAnswers.insert(P::Permission::Microphone, P::Status(requestAnswer));
        // The recorder finds the permissions plugin through this registry, so the fake has to be
        // in place before the first question.
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(P::kRegistrationName), &permissions);
        plugins::GstAudioCapture::Options options;
        options.source = QStringLiteral("audiotestsrc is-live=true");
        // The flag is captured by value and stands in for looking at real devices, so the result
        // does not depend on the machine's hardware.
        options.inputAvailable = [input] { return input; };
        plugins::GstAudioCapture real(options);
        QCOMPARE(async::waitFor(real.hasPermission()), allowed);

        // The granted row ends with the answer above; no recording is made for it.
        if (!allowed) {
            e.voice.setRecorder(&real);
            e.voice.startRecording();
            QTRY_VERIFY(!e.voice.startPending());
            QVERIFY(!e.voice.recording());
            QVERIFY(snackBarHostProvider().showing());
            // No microphone at all is told as such, not as a refusal.
            QCOMPARE(snackBarHostProvider().message(), input ? QStringLiteral("Microphone permission required")
                                                             : QStringLiteral("No microphone found"));
            QCOMPARE(snackBarHostProvider().durationMs(), 4000);
            QCOMPARE(e.leftFiles(), QStringList());
        }
        engine::PluginRegistry::instance().unregisterPlugin(QLatin1String(P::kRegistrationName));
    }

    // A recorder that cannot record, or none at all: the hold says so and
    // leaves nothing behind.
    void unusableRecorderSaysMicrophoneUnavailable_data()
    {
        QTest::addColumn<bool>("recorder");
        QTest::newRow("the device cannot start") << true;
        QTest::newRow("no recorder") << false;
    }
    void unusableRecorderSaysMicrophoneUnavailable()
    {
        QFETCH(bool, recorder);
        VoiceEnv e;
        // Set for both rows, but it matters only where the recorder stays attached. The other row
        // takes the recorder away altogether.
        e.recorder.startFails = true;
        if (!recorder)
            e.voice.setRecorder(nullptr);
        e.voice.startRecording();
        QTRY_VERIFY(!e.voice.startPending());
        QVERIFY(!e.voice.recording());
        QTRY_VERIFY(snackBarHostProvider().showing());
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Microphone unavailable"));
        QCOMPARE(e.leftFiles(), QStringList());
        QVERIFY(!e.recorder.running);
    }

    void gstreamerRecorderWritesAdtsAacLc()
    {
        // The encoder comes from an installed GStreamer plugin, so a machine without one skips the
        // test instead of failing it.
        if (plugins::GstAudioCapture::aacEncoder().isEmpty())
            QSKIP("no AAC encoder installed");
        QTemporaryDir dir;
        plugins::GstAudioCapture::Options options;
        // A live test source produces samples at real-time speed, so the waits below turn into
        // recorded length.
        options.source = QStringLiteral("audiotestsrc is-live=true wave=sine");
        options.inputAvailable = [] { return true; };
        plugins::GstAudioCapture recorder(options);
        const QString path = dir.filePath(QStringLiteral("voice_1.aac"));
        // Uses the controller's own format, so the header checks below cover the settings that
        // real notes are recorded with.
        async::waitFor(recorder.start(VoiceNoteController::recordingFormat(), path));
        QVERIFY(async::waitFor(recorder.isRecording()));
        QTRY_VERIFY_WITH_TIMEOUT(async::waitFor(recorder.amplitude()) > -100.0, 5000); // the sine is loud
        QTest::qWait(600);                                                             // the note's length: more than its smallest size
        const auto finished = async::waitFor(recorder.stop());
        QVERIFY(finished);
        QCOMPARE(*finished, path);
        QVERIFY(!async::waitFor(recorder.isRecording()));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.size() >= VoiceNoteController::kMinimumBytes, qPrintable(QString::number(bytes.size())));
        // Plain char may be signed, and then 0xFF would read as -1 and the shifts below would go
        // wrong.
        const auto b = [&](int i) { return quint8(bytes.at(i)); };
        QCOMPARE(b(0), quint8(0xFF));                    // ADTS sync word
        // The mask keeps the last four sync bits and the two layer bits and ignores the other two:
        // 0xF1 and 0xF9 both give 0xF0.
        QCOMPARE(b(1) & 0xF6, 0xF0);                     // MPEG-4, layer 0
        // The header stores the object type less one in the top two bits. A third byte of 0x50
        // holds 01 there, giving 2, and 0100 in the next four bits, giving index 4.
        QCOMPARE((b(2) >> 6) + 1, 2);                    // object type 2: AAC-LC
        QCOMPARE((b(2) >> 2) & 0x0F, 4);                 // sampling index 4: 44,100 Hz
        // The three channel bits straddle two bytes: the lowest bit of one and the top two of the
        // next. With 0x50 and 0x80 that is 0 and 10, so 2.
        QCOMPARE(((b(2) & 0x01) << 2) | (b(3) >> 6), 2); // two channels

        // A cancelled recording leaves no file.
        const QString other = dir.filePath(QStringLiteral("voice_2.aac"));
        // The same recorder object is used again, so a finished recording must leave it ready for
        // another.
        async::waitFor(recorder.start(VoiceNoteController::recordingFormat(), other));
        QTest::qWait(100);
        async::waitFor(recorder.cancel());
        QVERIFY(!QFileInfo::exists(other));
        // After a cancel there is no recording to finish, so stop gives an empty result and not
        // the cancelled path.
        QVERIFY(!async::waitFor(recorder.stop()));
    }
};

QTEST_MAIN(TestVoiceNotes)
#include "tst_voicenotes.moc"
