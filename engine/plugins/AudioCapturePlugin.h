#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace nolu::engine {

// Records audio from the default input into a file.
class AudioCapturePlugin : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString encoder = QStringLiteral("aacLc");
        int bitRate = 128000;
        int sampleRate = 44100;
        int channels = 1;
        // The input's own processing; every one of them off means the raw signal.
        bool autoGain = false;
        bool echoCancel = false;
        bool noiseSuppress = false;
    };

    using QObject::QObject;
    static constexpr const char *kRegistrationName = "audio_capture";

    // Whether this machine has an audio input at all; asked before the
    // permission, so that a missing microphone is not told as a refusal.
    virtual bool hasInputDevice() const { return true; }
    virtual QCoro::Task<bool> hasPermission() = 0;
    virtual QCoro::Task<void> start(Config config, QString path) = 0;
    // The recorded file, or no value when nothing was recorded.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> resume() = 0;
    virtual QCoro::Task<void> cancel() = 0;
    virtual QCoro::Task<bool> isRecording() = 0;
    // Current input level in dBFS.
    virtual QCoro::Task<double> amplitude() = 0;
};

} // namespace nolu::engine
