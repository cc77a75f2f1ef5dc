#pragma once

#include "engine/plugins/AudioCapturePlugin.h"

#include <QString>

#include <functional>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace nolu::plugins {

// Records the default audio input through GStreamer into an ADTS AAC-LC file:
// source ! audioconvert ! audioresample ! raw caps ! level ! AAC encoder !
// aacparse ! filesink. The input's own gain control, echo cancellation and
// noise suppression are not in the chain, so the recording is the raw signal.
// Bus messages arrive on streaming threads and are queued to the owning thread.
class GstAudioCapture : public engine::AudioCapturePlugin {
    Q_OBJECT
public:
    struct Options {
        // The source element description; tests use "audiotestsrc is-live=true".
        QString source = QStringLiteral("autoaudiosrc");
        // Whether an input device exists; the default asks GStreamer's device monitor.
        std::function<bool()> inputAvailable;
        int stopTimeoutMs = 3000;
    };

    explicit GstAudioCapture(QObject *parent = nullptr);
    explicit GstAudioCapture(Options options, QObject *parent = nullptr);
    ~GstAudioCapture() override;

    bool hasInputDevice() const override;
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(Config config, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<void> cancel() override;
    QCoro::Task<bool> isRecording() override;
    QCoro::Task<double> amplitude() override;

    // The first AAC encoder GStreamer offers, empty when there is none.
    static QString aacEncoder();
    static bool defaultInputAvailable();

Q_SIGNALS:
    // Internal: the running pipeline reached its end, failed or was torn down.
    void pipelineEnded(quint64 serial);
    void pipelineStarted(quint64 serial);

private:
    static int onBusMessage(GstBus *bus, GstMessage *message, void *self);
    void teardown();

    Options m_options;
    GstElement *m_pipeline = nullptr;
    QString m_path;
    quint64 m_serial = 0;
    bool m_paused = false;
    bool m_failed = false;
    QString m_error;
    double m_level = -160.0;
};

} // namespace nolu::plugins
