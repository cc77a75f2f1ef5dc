#pragma once

#include "engine/plugins/AudioCapturePlugin.h"

#include <QStringList>

namespace nolu::test {

// A recorder without a microphone: start "records" by writing `recordedBytes`
// bytes to the path on stop. Permission and start can be held pending until
// the test releases them, to stage releases that arrive during a start.
class FakeAudioCapture : public nolu::engine::AudioCapturePlugin {
    Q_OBJECT
public:
    using AudioCapturePlugin::AudioCapturePlugin;

    bool hasInputDevice() const override { return inputDevice; }
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(Config config, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> resume() override { co_return; }
    QCoro::Task<void> cancel() override;
    QCoro::Task<bool> isRecording() override { co_return running; }
    QCoro::Task<double> amplitude() override { co_return -30.0; }

    // Lets a held permission check or start go on.
    void release() { Q_EMIT released(); }

    bool inputDevice = true;
    bool permitted = true;
    bool holdPermission = false;
    bool holdStart = false;
    bool startFails = false; // start throws, as a device that cannot record does
    qint64 recordedBytes = 4096;
    bool running = false;
    QString path;
    Config lastConfig;
    QStringList calls; // "permission", "start", "stop", "cancel"

Q_SIGNALS:
    void released();
};

} // namespace nolu::test
