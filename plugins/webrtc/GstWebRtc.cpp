#include "plugins/webrtc/GstWebRtc.h"

#include "plugins/webrtc/GstMedia.h"
#include "plugins/webrtc/GstPeerConnection.h"
#include "plugins/webrtc/GstVideoRenderer.h"
#include "plugins/webrtc/SdpSummary.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent>
#include <QScreen>

Q_LOGGING_CATEGORY(lcRtc, "nolu.webrtc")

using namespace nolu::engine;

namespace nolu::plugins::webrtc {

GstWebRtc::~GstWebRtc()
{
    joinGstPool(std::chrono::milliseconds(3000));
}


namespace {
constexpr int kTestSourceStartMs = 3000;
constexpr int kDeviceStartMs = 4000;

bool wanted(const QJsonValue &v)
{
    return v.isObject() || (v.isBool() && v.toBool());
}

// The first device of a class the device monitor knows, as a launch line
// and its capabilities; none when there is no such device.
std::optional<std::pair<QString, QString>> firstDevice(const char *klass)
{
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, klass, nullptr);
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return std::nullopt;
    }
    GList *devices = gst_device_monitor_get_devices(monitor);
    std::optional<std::pair<QString, QString>> out;
    for (GList *l = devices; l && !out; l = l->next) {
        auto *device = GST_DEVICE(l->data);
        GstElement *element = gst_device_create_element(device, nullptr);
        if (!element)
            continue;
        // Re-create the element from its factory and device property so the
        // capture pipeline can be described as text.
        GstElementFactory *factory = gst_element_get_factory(element);
        QString launch = QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)));
        gchar *path = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device")) {
            g_object_get(element, "device", &path, nullptr);
            if (path)
                launch += QStringLiteral(" device=\"%1\"").arg(QString::fromUtf8(path));
            g_free(path);
        }
        gst_object_unref(element);
        GstCaps *caps = gst_device_get_caps(device);
        gchar *text = caps ? gst_caps_to_string(caps) : g_strdup("ANY");
        out = std::make_pair(launch, QString::fromUtf8(text));
        g_free(text);
        if (caps)
            gst_caps_unref(caps);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
    return out;
}

bool hasFactory(const char *name)
{
    GstElementFactory *f = gst_element_factory_find(name);
    if (f)
        gst_object_unref(f);
    return f != nullptr;
}

[[noreturn]] void notFound(const QString &what)
{
    throw RtcError(QStringLiteral("NotFoundError"), QStringLiteral("no %1 found").arg(what));
}
} // namespace

GstWebRtc::Source GstWebRtc::microphone(const RtcMediaOptions &options)
{
    if (options.simulateNoMicrophone)
        notFound(QStringLiteral("microphone"));
    if (options.testSources)
        return {QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.1"), {}, {}};
    if (hasFactory("pulsesrc"))
        return {QStringLiteral("pulsesrc"), {}, {}};
    const auto device = firstDevice("Audio/Source");
    if (!device)
        notFound(QStringLiteral("microphone"));
    return {device->first, {}, {}};
}

GstWebRtc::Source GstWebRtc::camera(const RtcMediaOptions &options)
{
    if (options.simulateNoCamera)
        notFound(QStringLiteral("camera"));
    if (options.testSources)
        return {QStringLiteral("videotestsrc is-live=true pattern=ball"),
                QStringLiteral("video/x-raw,format=I420,width=[160,640],height=[120,480],framerate=[1/1,30/1]"),
                {}};
    const auto device = firstDevice("Video/Source");
    if (!device)
        notFound(QStringLiteral("camera"));
    return {device->first, device->second, {}};
}

GstWebRtc::Source GstWebRtc::screen() const
{
    if (m_options.testSources)
        return {QStringLiteral("videotestsrc is-live=true pattern=smpte"),
                QStringLiteral("video/x-raw,format=I420,width=[1,640],height=[1,480],framerate=[1/1,30/1]"),
                {}};
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (session != QLatin1String("wayland") && !qEnvironmentVariableIsEmpty("DISPLAY") && hasFactory("ximagesrc")) {
        QSize size(1920, 1080);
        if (auto *s = QGuiApplication::primaryScreen())
            size = s->size() * s->devicePixelRatio();
        // Scaled down in the pipeline when the constraints ask for less.
        return {QStringLiteral("ximagesrc use-damage=false show-pointer=true ! videoconvert ! videoscale ! videorate"),
                QStringLiteral("video/x-raw,width=[1,%1],height=[1,%2],framerate=[1/1,120/1]").arg(size.width()).arg(size.height()),
                {}};
    }
    throw RtcError(QStringLiteral("NotSupportedError"), QStringLiteral("screen capture is not available on this desktop"));
}

QCoro::Task<RtcMediaStreamPtr> GstWebRtc::getUserMedia(QJsonObject constraints)
{
    co_await ensureGstreamer();
    const auto audio = constraints.value(QStringLiteral("audio"));
    const auto video = constraints.value(QStringLiteral("video"));
    if (!wanted(audio) && !wanted(video))
        throw RtcError(QStringLiteral("TypeError"), QStringLiteral("neither audio nor video requested"));
    // Look every device up before starting any, on a pool thread.
    struct Lookup {
        std::optional<Source> mic, cam;
        QString camCaps;
        std::exception_ptr error;
    };
    QPointer<GstWebRtc> self(this);
    // Built apart from the co_await: GCC 12 destroys a lambda's captures twice
    // when the lambda is a temporary of the awaited expression.
    QFuture<Lookup> lookup = QtConcurrent::run(&gstPool(), [options = m_options, audio, video] {
        Lookup l;
        try {
            if (wanted(audio))
                l.mic = microphone(options);
            if (wanted(video)) {
                l.cam = camera(options);
                l.camCaps = fitVideoCaps(l.cam->modes, video);
                if (l.camCaps.isEmpty())
                    throw RtcError(QStringLiteral("OverconstrainedError"), QStringLiteral("the camera has no mode that fits"));
            }
        } catch (...) {
            l.error = std::current_exception();
        }
        return l;
    });
    const Lookup found = co_await lookup;
    if (found.error)
        std::rethrow_exception(found.error);
    if (!self)
        throw RtcError(QStringLiteral("AbortError"), QStringLiteral("the plug-in was released"));
    const std::optional<Source> &mic = found.mic, &cam = found.cam;
    const QString &camCaps = found.camCaps;
    const int limit = m_options.testSources ? kTestSourceStartMs : kDeviceStartMs;
    auto stream = makeRtcObject<GstMediaStream>(QString());
    if (mic) {
        auto track = makeRtcObject<GstMediaTrack>(QStringLiteral("audio"), QStringLiteral("microphone"));
        co_await track->startCapture(mic->element, mic->audioCaps, limit);
        stream->addTrack(track);
    }
    if (cam) {
        auto track = makeRtcObject<GstMediaTrack>(QStringLiteral("video"), QStringLiteral("camera"));
        try {
            co_await track->startCapture(cam->element, camCaps, limit);
        } catch (...) {
            for (const auto &t : stream->tracks())
                t->stop();
            throw;
        }
        stream->addTrack(track);
    }
    qCDebug(lcRtc) << "captured" << stream->tracks().size() << "tracks";
    co_return stream;
}

QCoro::Task<RtcMediaStreamPtr> GstWebRtc::getDisplayMedia(QJsonObject constraints)
{
    co_await ensureGstreamer();
    const auto video = constraints.value(QStringLiteral("video"));
    if (!wanted(video))
        throw RtcError(QStringLiteral("TypeError"), QStringLiteral("display capture needs video"));
    const Source src = screen();
    const QString caps = fitVideoCaps(src.modes, video);
    if (caps.isEmpty())
        throw RtcError(QStringLiteral("OverconstrainedError"), QStringLiteral("the screen cannot be captured so"));
    auto track = makeRtcObject<GstMediaTrack>(QStringLiteral("video"), QStringLiteral("screen"));
    co_await track->startCapture(src.element, caps, m_options.testSources ? kTestSourceStartMs : kDeviceStartMs);
    auto stream = makeRtcObject<GstMediaStream>(QString());
    stream->addTrack(track);
    co_return stream;
}

QCoro::Task<RtcPeerConnectionPtr> GstWebRtc::createPeerConnection(QJsonObject configuration)
{
    co_await ensureGstreamer();
    GstPeerConnection::Options options;
    options.iceServers = mapIceServers(configuration.value(QStringLiteral("iceServers")).toArray());
    options.relayOnly = configuration.value(QStringLiteral("iceTransportPolicy")).toString() == QLatin1String("relay");
    options.localAddresses = m_options.iceLocalAddresses;
    options.headlessAudio = m_options.testSources;
    auto pc = makeRtcObject<GstPeerConnection>(options);
    co_await pc->start();
    co_return pc;
}

RtcMediaStreamPtr GstWebRtc::createLocalMediaStream(QString label)
{
    return makeRtcObject<GstMediaStream>(label);
}

RtcVideoRenderer *GstWebRtc::createVideoRenderer(QObject *parent)
{
    return new GstVideoRenderer(parent);
}

} // namespace nolu::plugins::webrtc
