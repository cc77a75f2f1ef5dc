#pragma once

// Local capture and remote tracks over GStreamer. Every track hands its
// frames (GstSample, on a streaming thread) to a FrameHub; senders and
// renderers subscribe to the hub, so a sender can switch tracks without the
// peer connection noticing.

#include "engine/plugins/WebRtcPlugin.h"

#include <gst/gst.h>

#include <QFuture>

#include <QHash>
#include <QThreadPool>

#include <chrono>
#include <QJsonObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <mutex>

namespace nolu::plugins::webrtc {

// Initialises GStreamer once, off the GUI thread (the first run rebuilds the
// plug-in registry, which takes most of a second).
QCoro::Task<> ensureGstreamer();

// The plug-in's own workers for GStreamer's blocking calls (state changes,
// device lookups, the first initialisation): nothing else of the process
// queues behind a pipeline that is slow to change state, and a stuck one
// holds one of these workers, not one of Qt's shared pool.
QThreadPool &gstPool();
// Waits at most `limit` for the workers' work (a pipeline still stopping);
// false when some is still running. Nothing when the pool was never made.
bool joinGstPool(std::chrono::milliseconds limit);

// Stops a pipeline and drops the caller's reference on a pool thread: stopping
// joins the pipeline's streaming threads, which must not hold the GUI thread.
// The future finishes when the pipeline is gone.
QFuture<void> stopPipeline(GstElement *pipeline);

// Hands work from GStreamer threads to a QObject's thread; after clear()
// nothing more is posted, and Qt drops what was posted to a deleted object.
class Relay {
public:
    explicit Relay(QObject *target) : m_target(target) {}
    template <typename F> void post(F &&f)
    {
        std::lock_guard lock(m_mutex);
        if (m_target)
            QMetaObject::invokeMethod(m_target, std::forward<F>(f), Qt::QueuedConnection);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject *m_target;
};

class FrameHub {
public:
    using Consumer = std::function<void(GstSample *)>;
    explicit FrameHub(bool video) : m_video(video) {}
    quint64 subscribe(Consumer consumer);
    void unsubscribe(quint64 id);
    // Streaming thread. A disabled video track delivers black frames.
    void deliver(GstSample *sample);
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isVideo() const { return m_video; }
    qint64 delivered() const { return m_delivered; }

private:
    const bool m_video;
    std::mutex m_mutex;
    QHash<quint64, Consumer> m_consumers;
    quint64 m_next = 1;
    std::atomic<bool> m_enabled{true};
    std::atomic<qint64> m_delivered{0};
};

class GstMediaTrack : public nolu::engine::RtcMediaTrack {
    Q_OBJECT
public:
    GstMediaTrack(QString kind, QString label, std::shared_ptr<FrameHub> hub = nullptr);
    ~GstMediaTrack() override;
    QString id() const override { return m_id; }
    QString kind() const override { return m_kind; }
    QString label() const override { return m_label; }
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;
    void stop() override;
    bool ended() const override { return m_ended; }

    std::shared_ptr<FrameHub> hub() const { return m_hub; }

    // Local capture: builds "<source> ! ... ! appsink" and waits for the
    // first frame or a failure.
    QCoro::Task<> startCapture(QString sourceDescription, QString capsDescription, int startLimitMs);

Q_SIGNALS:
    void captureStarted();
    void captureFailed(QString message);

private:
    void onBusError(const QString &message);
    // After a lost device: silence or black frames into the hub until the
    // track is released, so its senders keep the peer hearing from us.
    void startFiller();
    QString m_id;
    QString m_kind;
    QString m_label;
    bool m_enabled = true;
    bool m_ended = false;
    bool m_started = false;
    std::shared_ptr<FrameHub> m_hub;
    GstElement *m_pipeline = nullptr; // the capture, or after its loss the filler
    QFuture<void> m_fillerStart;      // a filler stops only once it has started
    GstElement *m_volume = nullptr;
    std::shared_ptr<Relay> m_relay;
};

class GstMediaStream : public nolu::engine::RtcMediaStream {
    Q_OBJECT
public:
    explicit GstMediaStream(QString id);
    QString id() const override { return m_id; }
    QList<nolu::engine::RtcMediaTrackPtr> tracks() const override { return m_tracks; }
    void addTrack(nolu::engine::RtcMediaTrackPtr track) override;
    void removeTrack(const nolu::engine::RtcMediaTrackPtr &track) override;
    QCoro::Task<> dispose() override;

private:
    QString m_id;
    QList<nolu::engine::RtcMediaTrackPtr> m_tracks;
};

// A source's capabilities intersected with the constraints and fixated
// toward their "ideal" values; empty when nothing fits.
QString fitVideoCaps(const QString &deviceCaps, const QJsonValue &constraints);

} // namespace nolu::plugins::webrtc
