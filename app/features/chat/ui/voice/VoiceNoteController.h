#pragma once

// Voice notes: recording while the microphone button is held, a counter of
// whole seconds, and on release the finished file handed on to the upload
// dialog (through uploadRequested) unless it is too short to hold sound.
// The recorder is never left running: a release or cancel that arrives while
// the start is still pending cancels the recording once it has started, and
// dispose() (the screen closing) cancels and deletes the file in progress.

#include "core/async/Async.h"
#include "engine/plugins/AudioCapturePlugin.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

#include <chrono>

namespace nolu {

class VoiceNoteController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(int recordSeconds READ recordSeconds NOTIFY recordSecondsChanged)

public:
    // Fewer bytes than this is a press too short to have recorded anything.
    static constexpr qint64 kMinimumBytes = 512;

    static inline const QString kNoMicrophone = QStringLiteral("No microphone found");
    static inline const QString kPermissionRequired = QStringLiteral("Microphone permission required");
    // A device or recorder that cannot record.
    static inline const QString kUnavailable = QStringLiteral("Microphone unavailable");
    static inline const QString kHoldToRecord = QStringLiteral("Hold to record");

    explicit VoiceNoteController(QObject *parent = nullptr);
    ~VoiceNoteController() override;

    bool recording() const { return m_recording; }
    int recordSeconds() const { return m_recordSeconds; }
    // Where the recording in progress is written; empty when none runs.
    QString recordPath() const { return m_recordPath; }
    bool startPending() const { return m_starting; }

    // Long press started / ended / cancelled (a short tap or a system cancel).
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopAndSend();
    Q_INVOKABLE void cancelRecording();
    // A click on the button (no long press): the hint "Hold to record".
    Q_INVOKABLE void tapped();
    // The screen closes: nothing in progress is sent or left behind.
    Q_INVOKABLE void dispose();

    // The folder recordings are written to.
    static QString recordingsFolder();
    static engine::AudioCapturePlugin::Config recordingFormat();

    // Tests shorten the 1 s counter and give their own recorder.
    void setTickInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }
    void setRecorder(engine::AudioCapturePlugin *recorder) { m_recorder = recorder; }
    void setFolder(const QString &folder) { m_folder = folder; }

Q_SIGNALS:
    void recordingChanged();
    void recordSecondsChanged();
    // A finished note for the upload dialog (media type "audio", no caption).
    void uploadRequested(const QString &filePath);

private:
    engine::AudioCapturePlugin *recorder() const;
    QCoro::Task<> start();
    QCoro::Task<> stop();
    QCoro::Task<> cancel();
    void setRecording(bool recording, const QString &path);

    QPointer<engine::AudioCapturePlugin> m_recorder;
    QString m_folder;
    QTimer m_timer;
    bool m_recording = false;
    bool m_starting = false;
    bool m_stopping = false;
    // A release or cancel came while the start was pending.
    bool m_abandonStart = false;
    bool m_disposed = false;
    int m_recordSeconds = 0;
    QString m_recordPath;
};

} // namespace nolu
