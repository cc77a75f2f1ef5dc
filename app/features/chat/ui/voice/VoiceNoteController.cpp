/*
 * Runs one hold-to-record note at a time against an asynchronous recorder. The public calls set
 * m_starting, m_stopping or m_abandonStart at once and then spawn start(), stop() or cancel(), so
 * a second press or release is judged by flags and not by what the recorder has reached. Each of
 * those coroutines holds a QPointer to its controller and tests it after an await before touching
 * members, since the screen may be gone by then. A finished file leaves through uploadRequested;
 * files of abandoned notes are deleted.
 */
#include "features/chat/ui/voice/VoiceNoteController.h"

#include "core/media/ImagePicker.h"
#include "core/ui/SnackBarHost.h"
#include "engine/PluginRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVoice, "nolu.chat.voice")

namespace nolu {

using namespace std::chrono_literals;

namespace {
void removeFile(const QString &path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

void notice(const QString &message)
{
    SnackBarSpec spec;
    spec.message = message;
    spec.durationMs = 4000;
    snackBarHostProvider().show(std::move(spec));
}
} // namespace

void VoiceNoteController::tapped()
{
    // A click records nothing: say how a note is made.
    if (!m_disposed && !m_recording && !m_starting)
        notice(kHoldToRecord);
}

VoiceNoteController::VoiceNoteController(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(1s);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_disposed || !m_recording)
            return;
        // Counts ticks, not elapsed time, so the value means seconds only while the interval is 1
        // s.
        ++m_recordSeconds;
        Q_EMIT recordSecondsChanged();
    });
}

VoiceNoteController::~VoiceNoteController()
{
    dispose();
}

QString VoiceNoteController::recordingsFolder()
{
    // The app's own temporary folder, shared with the other picked files.
    return ImagePicker::temporaryFolder();
}

engine::AudioCapturePlugin::Config VoiceNoteController::recordingFormat()
{
    engine::AudioCapturePlugin::Config config;
    config.encoder = QStringLiteral("aacLc");
    config.bitRate = 128000;
    config.sampleRate = 44100;
    config.channels = 2;
    config.autoGain = false;
    config.echoCancel = false;
    config.noiseSuppress = false;
    return config;
}

// A recorder given through setRecorder() wins; once it has been destroyed the QPointer reads null
// and the registry is asked instead.
engine::AudioCapturePlugin *VoiceNoteController::recorder() const
{
    if (m_recorder)
        return m_recorder;
    return engine::PluginRegistry::instance().get<engine::AudioCapturePlugin>(
        QLatin1String(engine::AudioCapturePlugin::kRegistrationName));
}

// All fields change before the first signal, so a handler reading several properties sees one
// consistent state. Ending a note at 7 s emits both signals; starting one with the counter at 0
// emits only recordingChanged.
void VoiceNoteController::setRecording(bool recording, const QString &path)
{
    m_recordPath = path;
    const bool changedRecording = m_recording != recording;
    const bool changedSeconds = m_recordSeconds != 0;
    m_recording = recording;
    m_recordSeconds = 0;
    if (changedRecording)
        Q_EMIT recordingChanged();
    if (changedSeconds)
        Q_EMIT recordSecondsChanged();
}

void VoiceNoteController::startRecording()
{
    if (m_disposed || m_recording || m_starting || m_stopping)
        return;
    // Set before the coroutine is spawned, so another press during the permission question is
    // refused. The abandon mark of an earlier press is cleared with it.
    m_starting = true;
    m_abandonStart = false;
    async::spawn(start(), "voice.start");
}

QCoro::Task<> VoiceNoteController::start()
{
    QPointer<VoiceNoteController> self(this);
    const QPointer<engine::AudioCapturePlugin> rec(recorder());
    if (!rec) {
        qCWarning(lcVoice) << "no audio recorder is available";
        m_starting = false;
        if (!m_disposed)
            notice(kUnavailable);
        co_return;
    }
    if (!rec->hasInputDevice()) {
        m_starting = false;
        if (!m_disposed)
            notice(kNoMicrophone);
        co_return;
    }
    bool allowed = false;
    try {
        allowed = co_await rec->hasPermission();
    } catch (const std::exception &e) {
        qCWarning(lcVoice) << "permission check failed:" << e.what();
    }
    if (!self)
        co_return; // nothing was started
    if (!allowed) {
        m_starting = false;
        if (!m_disposed)
            notice(kPermissionRequired);
        co_return;
    }
    // The permission question can outlast the press. Nothing has been recorded yet, so giving up
    // here needs no cancel and no file removal.
    if (m_abandonStart || m_disposed || !rec) {
        m_starting = false;
        co_return;
    }

    const QString folder = m_folder.isEmpty() ? recordingsFolder() : m_folder;
    bool started = false;
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        qCWarning(lcVoice) << "no folder for the recording";
        m_starting = false;
        if (!m_disposed)
            notice(kUnavailable);
        co_return;
    }
    // The time in the name keeps successive notes apart: at 1700000000000 ms the file is
    // voice_1700000000000.aac.
    const QString path = folder + QStringLiteral("/voice_") + QString::number(async::Clock::instance().nowMs())
                         + QStringLiteral(".aac");
    try {
        co_await rec->start(recordingFormat(), path);
        started = true;
    } catch (const std::exception &e) {
        qCWarning(lcVoice) << "the recorder did not start:" << e.what();
    }
    if (!self || m_abandonStart || m_disposed || !started) {
        // Released, cancelled or closed while the recorder was starting: it
        // must not go on recording with nobody left to stop it.
        if (started && rec) {
            try {
                co_await rec->cancel();
            } catch (const std::exception &e) {
                qCWarning(lcVoice) << "cancelling the recorder failed:" << e.what();
            }
        }
        removeFile(path);
        // Cleared only after the recorder has been cancelled, so a new press cannot start it while
        // the old recording is still being torn down.
        if (self)
            m_starting = false;
        // The device could not record: say so where the button is.
        if (self && !started && !m_disposed)
            notice(kUnavailable);
        co_return;
    }
    // No await lies between the check above and these lines, so a release finds the note either
    // pending or recording, never in between.
    m_starting = false;
    setRecording(true, path);
    m_timer.start();
}

void VoiceNoteController::stopAndSend()
{
    m_timer.stop();
    // A pending start has nothing to stop yet. The mark is picked up by start(), before it calls
    // the recorder or right after the recorder has started, and no note is sent.
    if (m_starting) {
        m_abandonStart = true;
        return;
    }
    if (!m_recording || m_stopping)
        return;
    // Blocks a second release, a cancel and a new press until the recorder has returned the file.
    m_stopping = true;
    async::spawn(stop(), "voice.stop");
}

QCoro::Task<> VoiceNoteController::stop()
{
    QPointer<VoiceNoteController> self(this);
    const QPointer<engine::AudioCapturePlugin> rec(recorder());
    std::optional<QString> path;
    if (rec) {
        try {
            path = co_await rec->stop();
        } catch (const std::exception &e) {
            qCWarning(lcVoice) << "stopping the recorder failed:" << e.what();
        }
    }
    if (!self) {
        if (path)
            removeFile(*path); // the screen went away: not sent, not left behind
        co_return;
    }
    m_stopping = false;
    // From here the file is the note's, never the in-progress one a cancel deletes.
    setRecording(false, QString());
    if (!path || path->isEmpty())
        co_return;
    const QFileInfo info(*path);
    if (!info.exists())
        co_return;
    // A file of 511 bytes is deleted, one of 512 is sent. At the configured 128000 bit/s, 512
    // bytes are about 32 ms of sound. A screen closed while the recorder was stopping lands here
    // too, and its note is dropped whatever the size.
    if (m_disposed || info.size() < kMinimumBytes) {
        QFile::remove(*path);
        co_return;
    }
    Q_EMIT uploadRequested(*path);
}

void VoiceNoteController::cancelRecording()
{
    m_timer.stop();
    if (m_starting) {
        m_abandonStart = true;
        return;
    }
    if (m_stopping)
        return;
    async::spawn(cancel(), "voice.cancel");
}

QCoro::Task<> VoiceNoteController::cancel()
{
    QPointer<VoiceNoteController> self(this);
    const QPointer<engine::AudioCapturePlugin> rec(recorder());
    const QString inProgress = m_recordPath;
    if (rec) {
        try {
            co_await rec->cancel();
        } catch (const std::exception &e) {
            qCWarning(lcVoice) << "cancelling the recorder failed:" << e.what();
        }
    }
    if (!self)
        co_return;
    // The path was noted before the await; the file is deleted only if it is still the current
    // one. stop() clears m_recordPath when it takes a file over, which keeps that file out of
    // reach here.
    if (m_recordPath == inProgress)
        removeFile(inProgress);
    setRecording(false, QString());
}

void VoiceNoteController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_timer.stop();
    if (m_starting)
        m_abandonStart = true; // the pending start cancels the recorder itself
    if (m_recording) {
        const QPointer<engine::AudioCapturePlugin> rec(recorder());
        const QString path = m_recordPath;
        // The lambda captures nothing: recorder and path are parameters, copied into the
        // coroutine's frame, because this work may outlive both the lambda and the controller.
        // dispose() also runs from the destructor.
        async::spawn(
            [](QPointer<engine::AudioCapturePlugin> rec, QString path) -> QCoro::Task<> {
                if (rec)
                    co_await rec->cancel();
                removeFile(path);
            }(rec, path),
            "voice.dispose");
    }
    // Reset directly, without the signals setRecording() would emit.
    m_recording = false;
    m_recordSeconds = 0;
    m_recordPath.clear();
}

} // namespace nolu
