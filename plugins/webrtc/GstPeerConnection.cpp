/*
 * Runs one WebRTC peer connection on a GStreamer pipeline built around webrtcbin, with coroutines
 * for negotiation and signals for what comes back. Captured samples go from a track's hub through
 * an appsrc branch into webrtcbin; each received pad gets a decoding bin that ends in an audio
 * sink or the remote video hub. Callbacks on streaming threads work on a shared context and reach
 * the connection only through closures posted to the relay. Media is sent, delivered and counted
 * only while the shared trust object accepts the peer. start() comes before negotiation, and
 * tracks are added before any description is set.
 */
#include "plugins/webrtc/GstPeerConnection.h"

#include "plugins/webrtc/GstPromiseTask.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPromise>
#include <QtConcurrent>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcRtcPc, "nolu.webrtc.pc")

using namespace nolu::engine;

namespace nolu::plugins::webrtc {

namespace {
constexpr int kDefaultOpusPt = 111;
constexpr int kDefaultVp8Pt = 96;

// The caller owns the result, which takes over the parsed message. Bad text or an unknown type
// throws, so callers convert before they hand anything to webrtcbin.
GstWebRTCSessionDescription *toGst(const RtcSessionDescription &d)
{
    GstSDPMessage *msg = nullptr;
    if (gst_sdp_message_new_from_text(d.sdp.toUtf8().constData(), &msg) != GST_SDP_OK || !msg)
        throw RtcError(QStringLiteral("OperationError"), QStringLiteral("malformed session description"));
    GstWebRTCSDPType type;
    if (d.type == QLatin1String("offer"))
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    else if (d.type == QLatin1String("answer"))
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    else if (d.type == QLatin1String("pranswer"))
        type = GST_WEBRTC_SDP_TYPE_PRANSWER;
    else {
        // On this path nothing has taken the message over yet, so it is freed before the throw.
        gst_sdp_message_free(msg);
        throw RtcError(QStringLiteral("TypeError"), QStringLiteral("unknown description type"));
    }
    return gst_webrtc_session_description_new(type, msg);
}

bool wantsKind(const QJsonObject &constraints, const char *key)
{
    // Reads the nested form {"mandatory": {"OfferToReceiveAudio": true}}. A missing object, a
    // missing key or a value that is not a boolean all come out as false.
    const auto mandatory = constraints.value(QStringLiteral("mandatory")).toObject();
    return mandatory.value(QLatin1String(key)).toBool(false);
}

bool hasElement(const char *name)
{
    // Asks the registry only and creates no element; the factory comes back with a reference that
    // has to be dropped.
    GstElementFactory *f = gst_element_factory_find(name);
    if (!f)
        return false;
    gst_object_unref(f);
    return true;
}

// Tunes webrtcbin's libnice agent: no UPnP (it would multicast on the LAN),
// and, when addresses are given, host candidates on those only. The
// address calls are resolved from the copy the nice plug-in loaded
// (plug-ins are loaded RTLD_LOCAL, so RTLD_DEFAULT cannot see them).
} // namespace

// Returns false when the agent cannot be reached or when a given address cannot be applied. With
// an empty list a reachable agent is enough for true; start() treats false as fatal only when
// addresses were given.
bool configureIceAgent(GstElement *webrtc, const QStringList &addresses)
{
    // g_object_get() hands out a new reference for each object, so every exit has to release
    // exactly what was obtained up to that point.
    GObject *ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return false;
    GObject *agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (!agent) {
        g_object_unref(ice);
        return false;
    }
    // Setting a property the class lacks would only produce a GLib warning, so its presence is
    // tested first.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
        g_object_set(agent, "upnp", FALSE, nullptr);
    bool ok = true;
    if (!addresses.isEmpty()) {
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        using NewFn = void *(*)();
        using SetFn = int (*)(void *, const char *);
        using AddFn = int (*)(void *, void *);
        using FreeFn = void (*)(void *);
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so no second
        // copy is ever loaded. It still raises the library's count, which the dlclose() below
        // gives back. A null handle leaves all four function pointers null.
        void *lib = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
        auto newAddr = lib ? reinterpret_cast<NewFn>(dlsym(lib, "nice_address_new")) : nullptr;
        auto setAddr = lib ? reinterpret_cast<SetFn>(dlsym(lib, "nice_address_set_from_string")) : nullptr;
        auto addLocal = lib ? reinterpret_cast<AddFn>(dlsym(lib, "nice_agent_add_local_address")) : nullptr;
        auto freeAddr = lib ? reinterpret_cast<FreeFn>(dlsym(lib, "nice_address_free")) : nullptr;
        // One unresolved symbol is enough to apply no address at all and report failure.
        ok = newAddr && setAddr && addLocal && freeAddr;
        for (const auto &a : addresses) {
            if (!ok)
                break;
            void *addr = newAddr();
            // The first address that does not parse or is not accepted ends the loop with false;
            // addresses added before it stay on the agent. The temporary address object is freed
            // in either case.
            ok = setAddr(addr, a.toUtf8().constData()) && addLocal(agent, addr);
            freeAddr(addr);
        }
        if (lib)
            dlclose(lib);
    }
    g_object_unref(agent);
    g_object_unref(ice);
    return ok;
}

namespace {
// Converts by number, so the target enum must list its states in GStreamer's order. A value below
// 0 or above the last one becomes the last one, which both callers pass as Closed.
template <typename E> E mapState(int v, E last)
{
    return v >= 0 && v <= int(last) ? E(v) : last;
}
} // namespace

// ---------------------------------------------------------------- sender

GstRtpSender::GstRtpSender(QString kind, RtcMediaTrackPtr track, std::shared_ptr<SendCounters> counters,
                           std::shared_ptr<const PeerTrust> trust)
    : m_kind(std::move(kind)), m_track(std::move(track)), m_counters(std::move(counters)), m_trust(std::move(trust))
{
}

GstRtpSender::~GstRtpSender()
{
    detach();
}

// Detaching first means a second call replaces the subscription instead of doubling it. The sender
// takes its own reference, so linkSender() can drop the one it looked up.
void GstRtpSender::attach(GstElement *appsrc)
{
    detach();
    m_appsrc = GST_ELEMENT(gst_object_ref(appsrc));
    subscribe();
}

// Can be called repeatedly: release() and the destructor both do. The subscription ends before the
// sender lets go of its appsrc.
void GstRtpSender::detach()
{
    unsubscribe();
    if (m_appsrc) {
        gst_object_unref(m_appsrc);
        m_appsrc = nullptr;
    }
}

void GstRtpSender::subscribe()
{
    // Without an appsrc, or with a track that is not a GstMediaTrack, nothing is subscribed. A
    // track replaced before attach() is therefore just remembered, and attach() starts it.
    auto *track = dynamic_cast<GstMediaTrack *>(m_track.get());
    if (!m_appsrc || !track)
        return;
    m_hub = track->hub();
    // Holds its own reference to the appsrc, released once: built in place, never copied.
    struct Target {
        Target(GstElement *src, std::shared_ptr<SendCounters> c, std::shared_ptr<const PeerTrust> t, bool v)
            : appsrc(GST_ELEMENT(gst_object_ref(src))), counters(std::move(c)), trust(std::move(t)), video(v)
        {
        }
        Target(const Target &) = delete;
        Target &operator=(const Target &) = delete;
        ~Target()
        {
            if (caps)
                gst_caps_unref(caps);
            gst_object_unref(appsrc);
        }
        GstElement *appsrc;
        // Last caps given to the appsrc; null until the first sample that carries any.
        GstCaps *caps = nullptr;
        std::shared_ptr<SendCounters> counters;
        std::shared_ptr<const PeerTrust> trust;
        bool video;
    };
    // The hub's callback owns this object and never touches the sender, so a sample still being
    // delivered while the sender is detached or destroyed finds a valid appsrc, counters and
    // trust.
    auto target = std::make_shared<Target>(m_appsrc, m_counters, m_trust, m_kind == QLatin1String("video"));
    m_subscription = m_hub->subscribe([target](GstSample *sample) {
        // Frames captured before the peer is accepted are dropped, not queued, so they are not
        // sent later either. A null trust object lets everything through.
        if (target->trust && !target->trust->trusted())
            return;
        GstCaps *caps = gst_sample_get_caps(sample);
        // Compares contents, not pointers: an equal caps object with a new address does not
        // reconfigure the branch, while a change such as 640x480 to 1280x720 does.
        if (caps && (!target->caps || !gst_caps_is_equal(caps, target->caps))) {
            gst_caps_replace(&target->caps, caps);
            gst_app_src_set_caps(GST_APP_SRC(target->appsrc), caps);
        }
        // The capture runs on its own clock; the sending pipeline stamps
        // buffers with its own running time.
        GstBuffer *buffer = gst_buffer_copy(gst_sample_get_buffer(sample));
        // Clearing the times on the copy leaves the sample's own buffer as other holders see it.
        // With no timestamp present, the appsrc's do-timestamp=true setting fills one in.
        GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        // The push takes the buffer over even when it fails, so there is no unref here. The count
        // means "accepted by the appsrc": a frame the leaky queue discards afterwards has still
        // been counted.
        if (gst_app_src_push_buffer(GST_APP_SRC(target->appsrc), buffer) == GST_FLOW_OK)
            ++(target->video ? target->counters->video : target->counters->audio);
    });
}

void GstRtpSender::unsubscribe()
{
    // A subscription number of 0 stands for none, which makes a second call do nothing.
    if (m_hub && m_subscription)
        m_hub->unsubscribe(m_subscription);
    m_hub.reset();
    m_subscription = 0;
}

// Swaps the source behind the same appsrc, so the pipeline and the negotiated description stay as
// they are. A null track is allowed and leaves the sender linked but silent.
QCoro::Task<> GstRtpSender::replaceTrack(RtcMediaTrackPtr track)
{
    // Checked before anything changes: after this throw the previous track is still being sent.
    if (track && track->kind() != m_kind)
        throw RtcError(QStringLiteral("TypeError"), QStringLiteral("a %1 sender cannot send %2").arg(m_kind, track->kind()));
    unsubscribe();
    m_track = std::move(track);
    subscribe();
    co_return;
}

// ------------------------------------------------------- peer connection

struct GstPeerConnection::StreamShared {
    // Shared, so that a callback which outlives the connection still has a valid object to post
    // to.
    std::shared_ptr<Relay> relay;
    GstPeerConnection *pc; // used only in what the relay posts to the GUI thread
    // Makes onPadAdded() end remote audio in a fakesink instead of the system's audio output.
    bool headlessAudio = false;
    // Written from streaming threads and read by stats().
    std::shared_ptr<ReceiveCounters> received;
    std::shared_ptr<FrameHub> remoteVideoHub;
    std::shared_ptr<PeerTrust> trust;

    // On streaming threads; what reaches the connection goes through the relay.
    static void iceCandidate(GstElement *, guint mline, gchar *line, gpointer data);
    static void iceState(GstElement *webrtc, GParamSpec *, gpointer data);
    static void connectionState(GstElement *webrtc, GParamSpec *, gpointer data);
    static void peerPem(GObject *dec, GParamSpec *, gpointer data);
};

namespace {
using SharedPtr = std::shared_ptr<GstPeerConnection::StreamShared>;
// Marks a decoder that already has its handler, so that none gets two.
constexpr const char *kPeerCheckKey = "nolu-peer-check";

GstPeerConnection::StreamShared &sharedOf(gpointer data)
{
    // The callback data is a heap-allocated shared_ptr, hence the two dereferences. The reference
    // stays valid for as long as the handler or probe that owns the pointer.
    return **static_cast<SharedPtr *>(data);
}

// Each connection holds its own reference to the context, released with the handler.
gulong connectShared(gpointer instance, const char *signal, GCallback callback, const SharedPtr &shared)
{
    // The deleter runs when the closure is finalized. GLib holds the closure during a call, so a
    // disconnect made meanwhile from another thread does not pull the context from under it.
    return g_signal_connect_data(
        instance, signal, callback, new SharedPtr(shared),
        [](gpointer p, GClosure *) { delete static_cast<SharedPtr *>(p); }, GConnectFlags(0));
}

// The DTLS decoders webrtcbin builds for its transports report the peer's
// certificate during the handshake, before any key is derived.
void hookDtlsDecoder(GstElement *element, const SharedPtr &shared)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory || qstrcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "dtlsdec") != 0)
        return;
    // The same decoder can be met more than once, as an added element, inside an added bin, or
    // again after an iterator resync. Without the mark its certificate would be reported several
    // times.
    if (g_object_get_data(G_OBJECT(element), kPeerCheckKey))
        return;
    g_object_set_data(G_OBJECT(element), kPeerCheckKey, GINT_TO_POINTER(1));
    connectShared(element, "notify::peer-pem", G_CALLBACK(&GstPeerConnection::StreamShared::peerPem), shared);
}

// Examines the element itself and, if it is a bin, everything already nested in it, since a bin
// may arrive with its children in place.
void hookDtlsDecoders(GstElement *element, const SharedPtr &shared)
{
    hookDtlsDecoder(element, shared);
    if (!GST_IS_BIN(element))
        return;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            hookDtlsDecoder(GST_ELEMENT(g_value_get_object(&item)), shared);
            // Drops the reference the value holds on this element and keeps the value ready for
            // the next one.
            g_value_reset(&item);
            break;
        // The bin changed during the walk, so it starts over from the first child; decoders hooked
        // earlier are skipped by their mark.
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        // Both the normal end and an iterator error finish the walk.
        default:
            done = true;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// Declared ahead because start() connects it, while its body stands further down.
void onPadAdded(GstElement *webrtc, GstPad *pad, const SharedPtr &shared);

// Counts what reaches webrtcbin's RTP session from the transport, before
// decoding: the receive pads of its rtpbin carry both RTP and RTCP.
void countTransportPackets(GstPad *pad, const SharedPtr &shared)
{
    // Matches pads such as recv_rtp_sink_0 and recv_rtcp_sink_0. The direction test matters
    // because rtpbin's outgoing recv_rtp_src_ pads share the prefix, and the same RTP packets
    // would be counted a second time there.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK || !g_str_has_prefix(GST_PAD_NAME(pad), "recv_rt"))
        return;
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
            auto &shared = sharedOf(data);
            // Packets that come before the peer is accepted pass on uncounted. This probe never
            // drops anything; decoded media is held back later, in onPadAdded().
            if (!shared.trust->trusted())
                return GST_PAD_PROBE_OK;
            // A buffer list carries several packets in one probe call: a list of 5 adds 5, a
            // single buffer adds 1.
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                shared.received->packets += gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
            else
                ++shared.received->packets;
            return GST_PAD_PROBE_OK;
        },
        new SharedPtr(shared), [](gpointer p) { delete static_cast<SharedPtr *>(p); });
}
} // namespace

// The text is copied at once because the string belongs to the signal emission. The mids and the
// closed flag are read only inside the posted closure, on the thread that changes them.
void GstPeerConnection::StreamShared::iceCandidate(GstElement *, guint mline, gchar *line, gpointer data)
{
    auto &shared = sharedOf(data);
    GstPeerConnection *pc = shared.pc;
    shared.relay->post([pc, mline, text = QString::fromUtf8(line)] {
        if (pc->m_closed)
            return;
        // Until a local description has been stored there is no mid for the index, and the
        // candidate goes out with an empty mid and the index alone.
        Q_EMIT pc->iceCandidate(RtcIceCandidate{text, pc->m_localMids.value(int(mline)), int(mline)});
    });
}

// Reads the property on the notifying thread and posts the value as a number. Two quick changes
// may both read the later state, so the same state can be reported twice.
void GstPeerConnection::StreamShared::iceState(GstElement *webrtc, GParamSpec *, gpointer data)
{
    GstWebRTCICEConnectionState s;
    g_object_get(webrtc, "ice-connection-state", &s, nullptr);
    auto &shared = sharedOf(data);
    GstPeerConnection *pc = shared.pc;
    shared.relay->post([pc, s] { pc->onIceState(int(s)); });
}

void GstPeerConnection::StreamShared::connectionState(GstElement *webrtc, GParamSpec *, gpointer data)
{
    GstWebRTCPeerConnectionState s;
    g_object_get(webrtc, "connection-state", &s, nullptr);
    auto &shared = sharedOf(data);
    GstPeerConnection *pc = shared.pc;
    shared.relay->post([pc, s] { pc->onConnectionState(int(s)); });
}

// Runs on a streaming thread during the handshake and passes the certificate to the trust object
// right there. Only a refusal needs the GUI thread; a pending verdict is settled later by
// onConnectionState() or setRemoteDescription().
void GstPeerConnection::StreamShared::peerPem(GObject *dec, GParamSpec *, gpointer data)
{
    auto &shared = sharedOf(data);
    gchar *pem = nullptr;
    g_object_get(dec, "peer-pem", &pem, nullptr);
    // The notification can come without a certificate, which says nothing about the peer.
    if (!pem)
        return;
    const auto verdict = shared.trust->received(QByteArray(pem));
    g_free(pem);
    if (verdict == PeerTrust::Verdict::Refused) {
        GstPeerConnection *pc = shared.pc;
        shared.relay->post([pc] { pc->onPeerRefused(); });
    }
}

GstPeerConnection::GstPeerConnection(Options options)
    : m_options(std::move(options)), m_relay(std::make_shared<Relay>(this)), m_trust(std::make_shared<PeerTrust>()),
      m_sent(std::make_shared<SendCounters>()), m_received(std::make_shared<ReceiveCounters>()),
      m_remoteVideoHub(std::make_shared<FrameHub>(true)), m_remoteAudioHub(std::make_shared<FrameHub>(false))
{
    // All but the raw pointer is owned jointly or copied, so the context can outlive the
    // connection.
    m_shared = std::make_shared<StreamShared>(
        StreamShared{m_relay, this, m_options.headlessAudio, m_received, m_remoteVideoHub, m_trust});
}

// After close() or a refusal release() returns null and nothing is stopped twice. A destructor
// cannot await, so the end of the stop is not waited for here.
GstPeerConnection::~GstPeerConnection()
{
    if (GstElement *pipeline = release())
        stopPipeline(pipeline);
}

// Sets properties and connects all handlers before the pipeline plays, so no early candidate, pad
// or decoder is missed. If it throws after the pipeline was built, the pipeline stays with the
// object until close() or the destructor releases it.
QCoro::Task<> GstPeerConnection::start()
{
    m_pipeline = gst_pipeline_new(nullptr);
    m_webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!m_pipeline || !m_webrtc) {
        // Each is released once, here; teardown finds nothing left.
        if (m_webrtc)
            gst_object_unref(std::exchange(m_webrtc, nullptr));
        if (m_pipeline)
            gst_object_unref(std::exchange(m_pipeline, nullptr));
        throw RtcError(QStringLiteral("NotSupportedError"), QStringLiteral("webrtcbin is not installed"));
    }
    // The pipeline takes over webrtcbin's floating reference. From here on m_webrtc is a borrowed
    // pointer, valid only as long as the pipeline.
    gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
    // Puts all media on one transport, so audio and video share a single ICE and DTLS session.
    g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (m_options.relayOnly)
        g_object_set(m_webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);

    const bool agentReady = configureIceAgent(m_webrtc, m_options.localAddresses);
    // Given addresses exclude servers: neither STUN nor TURN is configured then, and failing to
    // restrict the agent ends the start instead of gathering on every interface.
    if (!m_options.localAddresses.isEmpty()) {
        if (!agentReady)
            throw RtcError(QStringLiteral("NotSupportedError"), QStringLiteral("cannot restrict ICE to the given addresses"));
    } else {
        if (!m_options.iceServers.stunServer.isEmpty())
            g_object_set(m_webrtc, "stun-server", m_options.iceServers.stunServer.toUtf8().constData(), nullptr);
        for (const auto &turn : m_options.iceServers.turnServers) {
            // The signal answers whether the URI was accepted. One refused server does not stop
            // the start. A TURN URI can contain credentials, so the message must not print it.
            gboolean added = FALSE;
            g_signal_emit_by_name(m_webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
            if (!added)
                qCWarning(lcRtcPc) << "a TURN server was refused";
        }
    }

    // Records instance and handler id for release(). The list holds no reference to the instance,
    // so the handlers have to be disconnected while the pipeline is still alive.
    auto onWebrtc = [this](const char *signal, GCallback callback) {
        m_handlers.append({G_OBJECT(m_webrtc), connectShared(m_webrtc, signal, callback, m_shared)});
    };
    onWebrtc("on-ice-candidate", G_CALLBACK(&StreamShared::iceCandidate));
    onWebrtc("notify::ice-connection-state", G_CALLBACK(&StreamShared::iceState));
    onWebrtc("notify::connection-state", G_CALLBACK(&StreamShared::connectionState));
    onWebrtc("pad-added", G_CALLBACK(+[](GstElement *webrtc, GstPad *pad, gpointer data) {
                 onPadAdded(webrtc, pad, *static_cast<SharedPtr *>(data));
             }));
    // The lookup returns a reference that is dropped below; the element lives on as a child of
    // webrtcbin. Connecting now, before negotiation, means the receive pads are seen as they are
    // created.
    if (GstElement *rtpbin = gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin")) {
        m_handlers.append({G_OBJECT(rtpbin),
                           connectShared(rtpbin, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer data) {
                                             countTransportPackets(pad, *static_cast<SharedPtr *>(data));
                                         }),
                                         m_shared)});
        gst_object_unref(rtpbin);
        // Lets stats() report a packet count; otherwise the key is left out instead of showing a
        // misleading 0.
        m_countsTransport = true;
    } else {
        qCWarning(lcRtcPc) << "no RTP session in webrtcbin: the peer is judged on decoded frames only";
    }
    // Connected on the pipeline because the signal covers elements at any depth, including the
    // DTLS decoders webrtcbin creates only once it builds a transport.
    m_handlers.append({G_OBJECT(m_pipeline),
                       connectShared(m_pipeline, "deep-element-added",
                                     G_CALLBACK(+[](GstBin *, GstBin *, GstElement *element, gpointer data) {
                                         hookDtlsDecoders(element, *static_cast<SharedPtr *>(data));
                                     }),
                                     m_shared)});

    // A pipeline error leaves the call without media: it is reported as the
    // connection failing, which ends the call.
    struct BusContext {
        std::shared_ptr<Relay> relay;
        GstPeerConnection *pc;
    };
    GstBus *bus = gst_element_get_bus(m_pipeline);
    // A sync handler runs on the thread that posts the message, so no main loop has to watch the
    // bus. Each message is dropped here, so none queue up.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *msg, gpointer data) -> GstBusSyncReply {
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError *err = nullptr;
                gst_message_parse_error(msg, &err, nullptr);
                const QString text = err ? QString::fromUtf8(err->message) : QString();
                qCWarning(lcRtcPc) << "pipeline error from" << GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) << ":" << text;
                if (err)
                    g_error_free(err);
                auto *ctx = static_cast<BusContext *>(data);
                GstPeerConnection *pc = ctx->pc;
                // The connection pointer is only carried along on this thread; it is used when the
                // closure runs.
                ctx->relay->post([pc, text] { pc->onPipelineError(text); });
            }
            // A dropped message is the handler's to release: each holds its
            // source, so one left alive keeps the whole pipeline (and webrtcbin's
            // ICE thread and sockets) from ever being freed.
            gst_message_unref(msg);
            return GST_BUS_DROP;
        },
        new BusContext{m_relay, this}, [](gpointer p) { delete static_cast<BusContext *>(p); });
    gst_object_unref(bus);

    // Going to PLAYING opens the ICE agent's sockets and waits on the
    // pipeline's threads: not on the GUI thread.
    QPointer<GstPeerConnection> self(this);
    // A reference for the worker, so the pipeline stays valid through the state change even if the
    // connection is released meanwhile.
    GstElement *pipeline = GST_ELEMENT(gst_object_ref(m_pipeline));
    QFuture<bool> toPlaying = QtConcurrent::run(&gstPool(), [pipeline] {
        // Only an outright failure counts: a change still in progress, or a live pipeline without
        // preroll, is a successful start.
        const bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        gst_object_unref(pipeline);
        return ok;
    });
    const bool playing = co_await toPlaying;
    // The object may have been destroyed during the wait, so this comes before ensureNotClosed(),
    // which reads members.
    if (!self)
        throw RtcError(QStringLiteral("AbortError"), QStringLiteral("the peer connection was released"));
    ensureNotClosed();
    if (!playing)
        throw RtcError(QStringLiteral("OperationError"), QStringLiteral("the peer connection would not start"));
}

// webrtcbin is null before start(), after a start that could not create it, and after release(),
// so all of these are refused alike. Methods that wait call this again afterwards because close()
// can run in between.
void GstPeerConnection::ensureNotClosed() const
{
    if (m_closed || !m_webrtc)
        throw RtcError(QStringLiteral("InvalidStateError"), QStringLiteral("the peer connection is closed"));
}

namespace {
// A profile-level-id is six hex digits; anything else from the peer is not used.
QByteArray profileOf(const QString &fmtp)
{
    // For "packetization-mode=1; profile-level-id=42e01f" the second part is trimmed, split at "="
    // and gives 42e01f. An unusable value does not end the search; a later entry may still supply
    // one.
    for (const auto &kv : fmtp.split(QLatin1Char(';'))) {
        const auto p = kv.trimmed().split(QLatin1Char('='));
        if (p.value(0) != QLatin1String("profile-level-id"))
            continue;
        const QString v = p.value(1).trimmed();
        bool hex = false;
        v.toUInt(&hex, 16);
        // Both tests are needed: "42e0" is valid hex but too short, and "zzzzzz" has the length
        // but is not hex.
        if (v.size() == 6 && hex)
            return v.toLatin1();
    }
    // Used when the entry states no usable id; baselineProfileName() reads it as constrained
    // baseline.
    return QByteArrayLiteral("42e01f");
}

// What GStreamer calls the profile of a profile-level-id, for the ones this
// side can state its constrained-baseline stream as; null for the rest.
const char *baselineProfileName(const QByteArray &profileLevelId)
{
    if (!profileLevelId.startsWith("42"))
        return nullptr;
    // Takes the third and fourth digits as flags. "42e01f" gives 0xe0, which has bit 0x40 set, so
    // it is constrained baseline; "42001f" gives 0x00 and is plain baseline. "64001f" was already
    // turned away by its first two digits.
    const uint constraints = profileLevelId.mid(2, 2).toUInt(nullptr, 16);
    return (constraints & 0x40) ? "constrained-baseline" : "baseline";
}

// Of the offered H.264 entries in packetization mode 1, the constrained
// baseline one the encoder writes, else plain baseline, else the first.
const SdpCodec *chooseH264(const QList<SdpCodec> &codecs)
{
    // Returns a pointer into the list passed in, which must outlive its use, or null when no H.264
    // entry has mode 1.
    const SdpCodec *chosen = nullptr;
    int rank = 0;
    for (const auto &c : codecs) {
        if (c.name != QLatin1String("H264") || !c.fmtp.contains(QLatin1String("packetization-mode=1")))
            continue;
        const char *profile = baselineProfileName(profileOf(c.fmtp));
        // With 64001f, 42001f and 42e01f on offer the ranks are 1, 2 and 3, and the last one wins.
        // An entry without a profile ranks 3 through the default of profileOf().
        const int r = !profile ? 1 : qstrcmp(profile, "baseline") == 0 ? 2
                                                                       : 3;
        // Strictly greater, so among equal ranks the entry the peer listed first is kept.
        if (r > rank) {
            chosen = &c;
            rank = r;
        }
    }
    return chosen;
}

const char *encodingName(const QString &name)
{
    // Only names this side encodes or decodes reach the caps.
    if (name == QLatin1String("H264"))
        return "H264";
    if (name == QLatin1String("VP9"))
        return "VP9";
    return "VP8";
}
} // namespace

// The caller owns the caps. withProfile is true for a transceiver's codec preferences, which are
// matched against the offer, and false for the filter behind the payloader. It has no effect on
// audio or VP8.
GstCaps *GstPeerConnection::rtpCaps(const QString &kind, const Codec &codec, bool withProfile)
{
    // Opus is always signalled in RTP as 48000 Hz with 2 channels, whatever the track really
    // captures.
    if (kind == QLatin1String("audio"))
        return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                                   "OPUS", "payload", G_TYPE_INT, codec.payloadType, "clock-rate", G_TYPE_INT, 48000,
                                   "encoding-params", G_TYPE_STRING, "2", nullptr);
    GstCaps *caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                        G_TYPE_STRING, encodingName(codec.name), "payload", G_TYPE_INT,
                                        codec.payloadType, "clock-rate", G_TYPE_INT, 90000, "rtcp-fb-nack-pli",
                                        G_TYPE_BOOLEAN, TRUE, nullptr);
    if (codec.name == QLatin1String("H264")) {
        GstStructure *st = gst_caps_get_structure(caps, 0);
        gst_structure_set(st, "packetization-mode", G_TYPE_STRING, "1", nullptr);
        if (withProfile)
            gst_structure_set(st, "profile-level-id", G_TYPE_STRING, profileOf(codec.fmtp).constData(), nullptr);
    }
    return caps;
}

QString GstPeerConnection::sendBranch(const QString &kind, const Codec &codec) const
{
    // The RTP caps are set on the "rtpcaps" filter as an object, never as text.
    if (kind == QLatin1String("audio"))
        return QStringLiteral("appsrc name=src is-live=true do-timestamp=true format=time max-buffers=20 leaky-type=downstream"
                              " ! queue ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=%1 ! capsfilter name=rtpcaps")
            .arg(codec.payloadType);
    // SPS and PPS go in band before every key frame: a receiver that joins late,
    // or one that ignores the SDP's parameter sets, can still decode.
    if (codec.name == QLatin1String("H264"))
        return QStringLiteral("appsrc name=src is-live=true do-timestamp=true format=time max-buffers=3 leaky-type=downstream"
                              " ! queue ! videoconvert ! video/x-raw,format=I420 ! openh264enc complexity=low gop-size=60"
                              " ! video/x-h264,profile=constrained-baseline,stream-format=byte-stream,alignment=au"
                              " ! h264parse config-interval=-1 ! rtph264pay pt=%1 config-interval=-1"
                              " aggregate-mode=zero-latency ! capssetter name=profile join=true replace=false"
                              " ! capsfilter name=rtpcaps")
            .arg(codec.payloadType);
    // Key frames are at most 60 frames apart, which is 2 seconds at 30 frames per second, so a
    // receiver that missed one recovers within that time.
    return QStringLiteral("appsrc name=src is-live=true do-timestamp=true format=time max-buffers=3 leaky-type=downstream"
                          " ! queue ! videoconvert ! vp8enc deadline=1 keyframe-max-dist=60 target-bitrate=1000000"
                          " ! rtpvp8pay pt=%1 picture-id-mode=15-bit ! capsfilter name=rtpcaps")
        .arg(codec.payloadType);
}

// Builds the branch, sets its caps, links it to a new webrtcbin pad, configures the transceiver
// and attaches the track last, so samples flow only into a complete branch. It has to run before
// the offer is created or the remote offer is set, as both rely on the transceivers existing.
void GstPeerConnection::linkSender(GstRtpSender &sender, const Codec &codec)
{
    GError *error = nullptr;
    // TRUE exposes the unlinked end of the chain as the bin's "src" pad, which is linked below.
    GstElement *bin = gst_parse_bin_from_description(sendBranch(sender.kind(), codec).toUtf8().constData(), TRUE, &error);
    if (!bin || error) {
        const QString message = error ? QString::fromUtf8(error->message) : QString();
        if (error)
            g_error_free(error);
        throw RtcError(QStringLiteral("OperationError"), QStringLiteral("cannot build the %1 sender: %2").arg(sender.kind(), message));
    }
    if (GstElement *filter = gst_bin_get_by_name(GST_BIN(bin), "rtpcaps")) {
        // The payloader states its own H.264 level; the offer's stays in the
        // transceiver's codec preferences, where the answer is made from.
        GstCaps *sendCaps = rtpCaps(sender.kind(), codec, false);
        g_object_set(filter, "caps", sendCaps, nullptr);
        gst_caps_unref(sendCaps);
        gst_object_unref(filter);
    }
    if (GstElement *profile = gst_bin_get_by_name(GST_BIN(bin), "profile")) {
        // The payloader names the profile-level-id its encoder wrote (42c01f);
        // webrtcbin matches the stream against the offered entry it answers
        // with, so the stream states that entry's profile, which a
        // constrained-baseline stream also is.
        const QByteArray offered = profileOf(codec.fmtp);
        // The capssetter merges these fields into the payloader's caps and keeps the rest. With
        // 42e01f offered and 42c01f written, the stream says 42e01f and constrained-baseline. For
        // an offered 64001f only the id is replaced, because no baseline name fits.
        GstCaps *stated = gst_caps_new_simple("application/x-rtp", "profile-level-id", G_TYPE_STRING,
                                              offered.constData(), nullptr);
        if (const char *name = baselineProfileName(offered))
            gst_structure_set(gst_caps_get_structure(stated, 0), "profile", G_TYPE_STRING, name, nullptr);
        g_object_set(profile, "caps", stated, nullptr);
        gst_caps_unref(stated);
        gst_object_unref(profile);
    }
    gst_bin_add(GST_BIN(m_pipeline), bin);
    // Requesting the pad makes webrtcbin create the transceiver that is configured below.
    GstPad *sink = gst_element_request_pad_simple(m_webrtc, "sink_%u");
    GstPad *src = gst_element_get_static_pad(bin, "src");
    const bool linked = sink && src && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    if (sink) {
        GstWebRTCRTPTransceiver *trans = nullptr;
        g_object_get(sink, "transceiver", &trans, nullptr);
        if (trans) {
            // The same transceiver also receives this kind, so no receive-only one is added for
            // it.
            g_object_set(trans, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
            // Known before the first frame reaches the pad, so a remote
            // offer finds this transceiver for its m-line.
            GstCaps *prefs = rtpCaps(sender.kind(), codec, true);
            g_object_set(trans, "codec-preferences", prefs, nullptr);
            gst_caps_unref(prefs);
            // Lost packets are asked for again on video only.
            if (sender.kind() == QLatin1String("video"))
                g_object_set(trans, "do-nack", TRUE, nullptr);
            gst_object_unref(trans);
        }
        gst_object_unref(sink);
    }
    if (src)
        gst_object_unref(src);
    if (!linked)
        throw RtcError(QStringLiteral("OperationError"), QStringLiteral("cannot link the %1 sender").arg(sender.kind()));
    // A bin added to a running pipeline does not follow its state by itself and would refuse data.
    gst_element_sync_state_with_parent(bin);
    // Looks up the appsrc element, which shares its name with the bin's outgoing pad.
    GstElement *appsrc = gst_bin_get_by_name(GST_BIN(bin), "src");
    sender.attach(appsrc);
    gst_object_unref(appsrc);
    // Reached only when linking succeeded. A list that is no longer empty tells later calls that
    // the transceivers are set up.
    m_transceiverKinds.append(sender.kind());
    if (sender.kind() == QLatin1String("video"))
        m_videoCodec = codec.name;
}

void GstPeerConnection::addReceiveOnly(const QString &kind, const Codec &codec)
{
    GstCaps *caps = rtpCaps(kind, codec, true);
    GstWebRTCRTPTransceiver *trans = nullptr;
    // webrtcbin keeps the transceiver itself; the returned reference is an extra one and is
    // dropped.
    g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &trans);
    gst_caps_unref(caps);
    if (trans)
        gst_object_unref(trans);
    m_transceiverKinds.append(kind);
}

// Only records the sender. The branch is built once the payload types are known: by createOffer()
// with the defaults or by setRemoteDescription() with the offer's. The stream argument is not
// used.
QCoro::Task<RtcRtpSenderPtr> GstPeerConnection::addTrack(RtcMediaTrackPtr track, RtcMediaStreamPtr)
{
    ensureNotClosed();
    if (!track)
        throw RtcError(QStringLiteral("TypeError"), QStringLiteral("no track"));
    for (const auto &s : std::as_const(m_senders))
        if (s->track() == track)
            throw RtcError(QStringLiteral("InvalidAccessError"), QStringLiteral("the track is already sent"));
    // A branch is linked to its transceiver during negotiation, so a track added after a
    // description has been stored would never get one.
    if (m_local || m_remote)
        throw RtcError(QStringLiteral("InvalidStateError"), QStringLiteral("tracks are added before negotiation"));
    auto sender = makeRtcObject<GstRtpSender>(track->kind(), track, m_sent, m_trust);
    m_senders.append(sender);
    co_return sender;
}

QCoro::Task<QList<RtcRtpSenderPtr>> GstPeerConnection::senders()
{
    QList<RtcRtpSenderPtr> out;
    for (const auto &s : std::as_const(m_senders))
        out.append(s);
    co_return out;
}

QCoro::Task<RtcSessionDescription> GstPeerConnection::createOffer(QJsonObject constraints)
{
    ensureNotClosed();
    // Transceivers are created once; a repeated call makes a new offer from the existing ones.
    if (m_transceiverKinds.isEmpty()) {
        for (const auto &s : std::as_const(m_senders))
            linkSender(*s, s->kind() == QLatin1String("audio") ? Codec{QStringLiteral("OPUS"), kDefaultOpusPt, {}}
                                                               : Codec{QStringLiteral("VP8"), kDefaultVp8Pt, {}});
        // OfferToReceive*: a kind we do not send is still received.
        if (wantsKind(constraints, "OfferToReceiveAudio") && !m_transceiverKinds.contains(QStringLiteral("audio")))
            addReceiveOnly(QStringLiteral("audio"), {QStringLiteral("OPUS"), kDefaultOpusPt, {}});
        if (wantsKind(constraints, "OfferToReceiveVideo") && !m_transceiverKinds.contains(QStringLiteral("video")))
            addReceiveOnly(QStringLiteral("video"), {QStringLiteral("VP8"), kDefaultVp8Pt, {}});
    }
    // The lambda gets the pointer by value, so it does not read a member of the connection.
    GstElement *webrtc = m_webrtc;
    const auto reply = co_await runPromise([webrtc](GstPromise *p) { g_signal_emit_by_name(webrtc, "create-offer", nullptr, p); }, "offer");
    // close() may have run during the wait. That is reported as a closed connection before the
    // reply is looked at.
    ensureNotClosed();
    if (!reply.ok)
        throw RtcError(QStringLiteral("OperationError"), reply.error);
    co_return RtcSessionDescription{QStringLiteral("offer"), reply.sdp};
}

QCoro::Task<RtcSessionDescription> GstPeerConnection::createAnswer(QJsonObject)
{
    ensureNotClosed();
    // m_remote is stored only after webrtcbin has accepted the description, so an offer still
    // being applied cannot be answered yet.
    if (!m_remote || m_remote->type != QLatin1String("offer"))
        throw RtcError(QStringLiteral("InvalidStateError"), QStringLiteral("no remote offer to answer"));
    GstElement *webrtc = m_webrtc;
    const auto reply = co_await runPromise([webrtc](GstPromise *p) { g_signal_emit_by_name(webrtc, "create-answer", nullptr, p); }, "answer");
    ensureNotClosed();
    if (!reply.ok)
        throw RtcError(QStringLiteral("OperationError"), reply.error);
    co_return RtcSessionDescription{QStringLiteral("answer"), reply.sdp};
}

QCoro::Task<> GstPeerConnection::setLocalDescription(RtcSessionDescription description)
{
    ensureNotClosed();
    // Malformed text throws here, before webrtcbin or any stored state is touched.
    GstWebRTCSessionDescription *desc = toGst(description);
    GstElement *webrtc = m_webrtc;
    const auto reply = co_await runPromise(
        [webrtc, desc](GstPromise *p) {
            g_signal_emit_by_name(webrtc, "set-local-description", desc, p);
            // webrtcbin copies the description during the emission, so this one can be freed
            // straight after it.
            gst_webrtc_session_description_free(desc);
        },
        nullptr);
    ensureNotClosed();
    if (!reply.ok)
        throw RtcError(QStringLiteral("OperationError"), reply.error);
    // Stored only on success: a rejected description leaves the previous one and its mids in
    // place.
    m_local = description;
    m_localMids.clear();
    for (const auto &m : parseSdp(description.sdp))
        m_localMids.append(m.mid);
}

// For a first offer it links the senders, tells the trust object which peer to expect, and only
// then hands the description to webrtcbin. Afterwards it announces the remote tracks and takes up
// a Connected state that was held back.
QCoro::Task<> GstPeerConnection::setRemoteDescription(RtcSessionDescription description)
{
    ensureNotClosed();
    if (description.type == QLatin1String("offer") && m_transceiverKinds.isEmpty()) {
        // Our encoders must feed the m-lines the offer makes, with its
        // payload types; kinds we do not send are received only.
        QList<std::shared_ptr<GstRtpSender>> pending = m_senders;
        for (const auto &m : parseSdp(description.sdp)) {
            // Rejected sections and kinds other than audio and video, such as data channels, get
            // no transceiver.
            if (m.rejected || (m.kind != QLatin1String("audio") && m.kind != QLatin1String("video")))
                continue;
            Codec codec;
            if (m.kind == QLatin1String("audio")) {
                if (const auto *c = m.codec(QStringLiteral("OPUS")))
                    codec = {c->name, c->payloadType, c->fmtp};
            } else if (const auto *c = m.codec(QStringLiteral("VP8"))) {
                codec = {c->name, c->payloadType, c->fmtp};
            } else if (hasElement("openh264enc")) {
                if (const SdpCodec *chosen = chooseH264(m.codecs))
                    codec = {chosen->name, chosen->payloadType, chosen->fmtp};
            }
            // A section without a match keeps a negative payload type. The test is for below zero
            // because 0 is itself a valid payload type.
            if (codec.payloadType < 0) {
                qCWarning(lcRtcPc) << "no codec in common for the offered" << m.kind;
                continue;
            }
            // Each sender serves one section: with two video sections and a single video sender,
            // the first is sent and the second is only received.
            auto it = std::find_if(pending.begin(), pending.end(), [&](const auto &s) { return s->kind() == m.kind; });
            if (it != pending.end()) {
                linkSender(**it, codec);
                pending.erase(it);
            } else {
                addReceiveOnly(m.kind, codec);
            }
        }
    }
    GstWebRTCSessionDescription *desc = toGst(description);
    // Known before the handshake can end: the certificate it brings is checked against it.
    m_trust->expect(description.sdp);
    GstElement *webrtc = m_webrtc;
    const auto reply = co_await runPromise(
        [webrtc, desc](GstPromise *p) {
            g_signal_emit_by_name(webrtc, "set-remote-description", desc, p);
            gst_webrtc_session_description_free(desc);
        },
        nullptr);
    ensureNotClosed();
    if (!reply.ok)
        throw RtcError(QStringLiteral("OperationError"), reply.error);
    m_remote = description;
    // If the certificate was judged during the wait, the connection ends here and no track of a
    // refused peer is announced.
    if (m_trust->verdict() == PeerTrust::Verdict::Refused) {
        onPeerRefused();
        co_return;
    }
    announceRemoteTracks(description.sdp);
    // A listener may have closed the connection during the announcements, hence the second test.
    // m_remote is set by now, so a verdict still pending leads to a refusal instead of another
    // wait.
    if (m_connectedUntrusted && !m_closed)
        onConnectionState(int(GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED));
}

// Creates at most one track per kind, all in one stream; a second section of a kind, or a repeated
// description, adds nothing. The tracks come from the description alone, and frames reach their
// hub later.
void GstPeerConnection::announceRemoteTracks(const QString &sdp)
{
    bool newStream = false;
    if (!m_remoteStream) {
        m_remoteStream = makeRtcObject<GstMediaStream>(QString());
        newStream = true;
    }
    QList<RtcMediaTrackPtr> added;
    for (const auto &m : parseSdp(sdp)) {
        if (!m.peerSends() || (m.kind != QLatin1String("audio") && m.kind != QLatin1String("video")))
            continue;
        if (m_remoteTracks.contains(m.kind))
            continue;
        auto track = makeRtcObject<GstMediaTrack>(m.kind, QStringLiteral("remote ") + m.kind,
                                                  m.kind == QLatin1String("video") ? m_remoteVideoHub : m_remoteAudioHub);
        m_remoteTracks.insert(m.kind, track);
        m_remoteStream->addTrack(track);
        added.append(track);
    }
    // Signals go out only after the stream holds all its new tracks. A listener may close the
    // connection, so this is tested before each one.
    for (const auto &t : added) {
        if (m_closed)
            return;
        Q_EMIT trackAdded(t, {m_remoteStream});
    }
    if (newStream && !added.isEmpty() && !m_closed)
        Q_EMIT streamAdded(m_remoteStream);
}

QCoro::Task<std::optional<RtcSessionDescription>> GstPeerConnection::localDescription()
{
    co_return std::optional<RtcSessionDescription>(m_local); // a copy: GCC 12 moves from a co_returned member
}

QCoro::Task<std::optional<RtcSessionDescription>> GstPeerConnection::remoteDescription()
{
    co_return std::optional<RtcSessionDescription>(m_remote);
}

QCoro::Task<> GstPeerConnection::addCandidate(RtcIceCandidate candidate)
{
    ensureNotClosed();
    // Brings the accepted spellings to one form: "a=candidate:1 1 UDP ..." and "1 1 UDP ..." both
    // end up as "candidate:1 1 UDP ...".
    QString line = candidate.candidate.trimmed();
    if (line.startsWith(QLatin1String("a=")))
        line.remove(0, 2);
    if (line.isEmpty())
        co_return; // end of candidates
    if (!line.startsWith(QLatin1String("candidate:")))
        line.prepend(QStringLiteral("candidate:"));
    // A mid found in the remote description overrides the index: the mid of the second section
    // gives 1 even if the candidate said 0. An unknown mid keeps the index, and a negative index
    // is sent as 0.
    int index = candidate.sdpMLineIndex;
    if (!candidate.sdpMid.isEmpty() && m_remote) {
        const auto medias = parseSdp(m_remote->sdp);
        for (int i = 0; i < medias.size(); ++i)
            if (medias[i].mid == candidate.sdpMid)
                index = i;
    }
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(std::max(0, index)), line.toUtf8().constData());
    co_return;
}

// Reports the ICE state only; the overall connection state and the trust decision belong to
// onConnectionState().
void GstPeerConnection::onIceState(int state)
{
    if (m_closed)
        return;
    m_ice = mapState(state, IceConnectionState::Closed);
    qCDebug(lcRtcPc) << "ICE connection state" << m_ice;
    Q_EMIT iceConnectionStateChanged(m_ice);
}

// Lets Connected through only for an accepted peer. All other states pass straight on.
void GstPeerConnection::onConnectionState(int state)
{
    if (m_closed)
        return;
    const auto next = mapState(state, ConnectionState::Closed);
    if (next == ConnectionState::Connected && !m_trust->trusted()) {
        // Connected means the handshake is done: its certificate is known by now.
        if (m_trust->verdict() == PeerTrust::Verdict::Pending)
            for (const auto &pem : transportCertificates())
                m_trust->received(pem);
        // The state stays unreported, and setRemoteDescription() calls this method again once it
        // has a peer to compare with.
        if (m_trust->verdict() == PeerTrust::Verdict::Pending && !m_remote) {
            // The handshake came before the description that names the peer.
            m_connectedUntrusted = true;
            return;
        }
        // With the description known, a verdict still pending means no certificate was found, and
        // that is treated like a wrong one.
        if (!m_trust->trusted()) {
            onPeerRefused();
            return;
        }
    }
    // Any state that passes cancels a held Connected, so a link that dropped before the
    // description arrived is not announced as connected afterwards.
    m_connectedUntrusted = false;
    m_state = next;
    qCDebug(lcRtcPc) << "connection state" << m_state;
    Q_EMIT connectionStateChanged(m_state);
}

// Can be reached from the relay, from setRemoteDescription() and from onConnectionState() for the
// same peer; the closed test lets only the first one act.
void GstPeerConnection::onPeerRefused()
{
    if (m_closed)
        return;
    const QString reason = m_trust->reason();
    qCWarning(lcRtcPc).noquote() << "the peer is not the one its description names:"
                                 << (reason.isEmpty() ? QStringLiteral("no certificate was received") : reason);
    if (GstElement *pipeline = release())
        stopPipeline(pipeline);
    // Has to follow release(), which sets Closed: listeners are to see a failure. The connection
    // counts as closed from here on, so later calls throw and close() returns at once.
    m_state = ConnectionState::Failed;
    Q_EMIT connectionStateChanged(m_state);
}

// Collects the distinct certificates from the transceivers' transports. Bundled transceivers share
// a transport, so the same certificate would otherwise appear several times.
QList<QByteArray> GstPeerConnection::transportCertificates() const
{
    QList<QByteArray> out;
    if (!m_webrtc)
        return out;
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(m_webrtc, "get-transceivers", &transceivers);
    if (!transceivers)
        return out;
    for (guint i = 0; i < transceivers->len; ++i) {
        // Borrowed from the array, so it is not released in the loop.
        auto *transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
        GstWebRTCRTPSender *sender = nullptr;
        g_object_get(transceiver, "sender", &sender, nullptr);
        if (!sender)
            continue;
        GstWebRTCDTLSTransport *transport = nullptr;
        // Where the sender class has no such property, the transceiver simply contributes nothing.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(sender), "transport"))
            g_object_get(sender, "transport", &transport, nullptr);
        if (transport) {
            gchar *pem = nullptr;
            g_object_get(transport, "remote-certificate", &pem, nullptr);
            if (pem && *pem && !out.contains(QByteArray(pem)))
                out.append(QByteArray(pem));
            g_free(pem);
            gst_object_unref(transport);
        }
        gst_object_unref(sender);
    }
    g_array_unref(transceivers);
    return out;
}

namespace {
void onPadAdded(GstElement *webrtc, GstPad *pad, const SharedPtr &shared)
{
    // The sink pads that linkSender() requests raise this signal too; only source pads carry
    // received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // The current caps can still be unset when the pad appears; the query then supplies what it
    // can produce. Both calls return a reference, released below.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    QString media, encoding;
    if (caps && !gst_caps_is_empty(caps)) {
        const GstStructure *s = gst_caps_get_structure(caps, 0);
        media = QString::fromUtf8(gst_structure_get_string(s, "media"));
        encoding = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
    }
    if (caps)
        gst_caps_unref(caps);

    QString description;
    if (media == QLatin1String("audio") && encoding == QLatin1String("OPUS")) {
        description = QStringLiteral("queue name=in ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! identity name=count ! %1")
                          .arg(shared->headlessAudio ? QStringLiteral("fakesink sync=true") : QStringLiteral("autoaudiosink"));
    } else if (media == QLatin1String("video")) {
        // Stays empty for an encoding without a decoder here, which leads to the fakesink branch
        // below.
        QString decode;
        if (encoding == QLatin1String("VP8"))
            decode = QStringLiteral("rtpvp8depay ! vp8dec");
        else if (encoding == QLatin1String("VP9"))
            decode = QStringLiteral("rtpvp9depay ! vp9dec");
        else if (encoding == QLatin1String("H264"))
            decode = QStringLiteral("rtph264depay ! decodebin"); // the decoder follows the profile of the first SPS
        if (!decode.isEmpty())
            description = QStringLiteral("queue name=in ! %1 ! videoconvert ! video/x-raw,format=I420 ! appsink name=out sync=false max-buffers=2 drop=true")
                              .arg(decode);
    }
    // An unsupported stream is still linked and discarded, because an unlinked pad would return a
    // not-linked error to the elements feeding it.
    if (description.isEmpty()) {
        qCWarning(lcRtcPc) << "cannot play the remote" << media << encoding;
        description = QStringLiteral("queue name=in ! fakesink");
    }
    // The bin's one sink is its first queue's: ghosting every unlinked pad would
    // also ghost the pad after decodebin, whose link is made only later.
    GError *error = nullptr;
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), FALSE, &error);
    if (!bin || error) {
        if (error)
            g_error_free(error);
        if (bin)
            gst_object_unref(bin);
        return;
    }
    if (GstElement *in = gst_bin_get_by_name(GST_BIN(bin), "in")) {
        GstPad *target = gst_element_get_static_pad(in, "sink");
        gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
        gst_object_unref(target);
        gst_object_unref(in);
    }
    // The parent can be gone when the pad appears during teardown; the unused bin is then released
    // here.
    GstObject *pipeline = gst_element_get_parent(webrtc);
    if (!pipeline) {
        gst_object_unref(bin);
        return;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    gst_object_unref(pipeline);
    // The bin takes on the pipeline's state before the link is made, so the first packet does not
    // meet an inactive pad.
    gst_element_sync_state_with_parent(bin);
    GstPad *sink = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);

    if (GstElement *count = gst_bin_get_by_name(GST_BIN(bin), "count")) {
        GstPad *src = gst_element_get_static_pad(count, "src");
        // Sits behind the decoder, so it counts decoded audio buffers. Those of a peer not yet
        // accepted are dropped before the sink can play them.
        gst_pad_add_probe(
            src, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad *, GstPadProbeInfo *, gpointer data) -> GstPadProbeReturn {
                auto &shared = sharedOf(data);
                if (!shared.trust->trusted())
                    return GST_PAD_PROBE_DROP;
                ++shared.received->audio;
                return GST_PAD_PROBE_OK;
            },
            new SharedPtr(shared), [](gpointer p) { delete static_cast<SharedPtr *>(p); });
        gst_object_unref(src);
        gst_object_unref(count);
    }
    if (GstElement *out = gst_bin_get_by_name(GST_BIN(bin), "out")) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink *sink, gpointer data) -> GstFlowReturn {
            auto &shared = sharedOf(data);
            GstSample *sample = gst_app_sink_pull_sample(sink);
            if (!sample)
                return GST_FLOW_EOS;
            // Samples are still pulled and released for a peer not yet accepted, so the appsink
            // keeps draining while nothing reaches the hub or the count.
            if (shared.trust->trusted()) {
                ++shared.received->video;
                shared.remoteVideoHub->deliver(sample);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        // The appsink copies the callback table, so a local variable is enough.
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, new SharedPtr(shared),
                                   [](gpointer p) { delete static_cast<SharedPtr *>(p); });
        gst_object_unref(out);
    }
}
} // namespace

QJsonObject GstPeerConnection::stats() const
{
    // The counters are shared objects that release() leaves alone, so the totals can still be read
    // after closing.
    QJsonObject out{{QStringLiteral("audioFramesSent"), double(m_sent->audio)},
                    {QStringLiteral("videoFramesSent"), double(m_sent->video)},
                    {QStringLiteral("audioFramesReceived"), double(m_received->audio)},
                    {QStringLiteral("videoFramesReceived"), double(m_received->video)},
                    {QStringLiteral("videoCodec"), m_videoCodec}};
    // Without an RTP session to count at, no transport count is claimed: the
    // peer is then judged on its decoded frames.
    if (m_countsTransport)
        out.insert(QStringLiteral("packetsReceived"), double(m_received->packets));
    return out;
}

// What closing and destruction share: no report comes back, the senders stop
// feeding and the remote tracks end. The pipeline is the caller's to stop.
GstElement *GstPeerConnection::release()
{
    // Set first, so that anything the following steps trigger already finds the connection closed.
    m_closed = true;
    m_relay->clear();
    for (const auto &s : std::as_const(m_senders))
        s->detach();
    // Handlers still running on a streaming thread hold the shared context, not this.
    for (const auto &[instance, id] : std::as_const(m_handlers))
        g_signal_handler_disconnect(instance, id);
    m_handlers.clear();
    m_ice = IceConnectionState::Closed;
    m_state = ConnectionState::Closed;
    for (const auto &t : std::as_const(m_remoteTracks))
        t->stop();
    // Clearing both pointers makes ensureNotClosed() refuse further calls and a second release()
    // return null, so the pipeline is handed out for stopping only once.
    m_webrtc = nullptr; // owned by the pipeline
    return std::exchange(m_pipeline, nullptr);
}

void GstPeerConnection::onPipelineError(const QString &message)
{
    // One fault often produces several error messages; the first is reported and the others end
    // here. The pipeline is not released, so close() still has its work to do.
    if (m_closed || m_state == ConnectionState::Failed)
        return;
    qCWarning(lcRtcPc) << "the connection failed:" << message;
    m_state = ConnectionState::Failed;
    Q_EMIT connectionStateChanged(m_state);
}

QCoro::Task<> GstPeerConnection::close()
{
    // Also true after a refused peer, where the pipeline has already been handed over for
    // stopping.
    if (m_closed)
        co_return;
    // Whoever started the close may drop its last reference at once.
    const auto keep = weak_from_this().lock();
    // Unlike the destructor this waits for the stop, so awaiting close() means the pipeline's
    // shutdown has finished.
    if (GstElement *pipeline = release())
        co_await stopPipeline(pipeline);
    qCDebug(lcRtcPc) << "closed";
}

} // namespace nolu::plugins::webrtc
