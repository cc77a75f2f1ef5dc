/*
 * Runs one recording at a time: start builds and launches a GStreamer pipeline, stop ends it and
 * hands back the file, and cancel discards both. The bus handler posts what it learns to the
 * owning thread, where it becomes the pipelineStarted and pipelineEnded signals that the
 * coroutines wait for. A serial number, raised at each teardown, tells which recording a queued
 * message or a suspended coroutine belongs to, so late news of an old one can be told apart.
 * Teardown also clears the stored path, so callers that still need it copy it first.
 */
#include "plugins/audio_capture/GstAudioCapture.h"

#include "engine/PluginRegistry.h"
#include "engine/plugins/PermissionsPlugin.h"

#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <gst/gst.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcAudioCapture, "nolu.plugin.audiocapture")

namespace nolu::plugins {

using namespace std::chrono_literals;

namespace {
void ensureGst()
{
    // GStreamer is shared by the whole process, so another user of it may have initialised it
    // already.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

// What the bus handler needs, fixed when the pipeline is built, so streaming
// threads never read the plug-in's changing members.
struct BusContext {
    GstAudioCapture *self;
    // The value of m_serial when this pipeline was built; it travels with each queued message.
    quint64 serial;
    GstElement *pipeline;
};
} // namespace

GstAudioCapture::GstAudioCapture(QObject *parent) : GstAudioCapture(Options(), parent) {}

GstAudioCapture::GstAudioCapture(Options options, QObject *parent)
    : AudioCapturePlugin(parent), m_options(std::move(options))
{
    // Filled in here so that later calls need no check: calling an empty std::function throws.
    if (!m_options.inputAvailable)
        m_options.inputAvailable = &GstAudioCapture::defaultInputAvailable;
}

GstAudioCapture::~GstAudioCapture()
{
    // Copied before teardown, which clears m_path; after it the file could no longer be found.
    const QString path = m_path;
    teardown();
    if (!path.isEmpty())
        QFile::remove(path); // never finished: not a note
}

QString GstAudioCapture::aacEncoder()
{
    ensureGst();
    // The order is the preference: with voaacenc missing and avenc_aac present, the answer is
    // "avenc_aac". Only the factory is looked up, no encoder is created.
    for (const char *name : {"voaacenc", "avenc_aac", "fdkaacenc", "faac"}) {
        if (GstElementFactory *factory = gst_element_factory_find(name)) {
            // The lookup returns a reference that belongs to the caller.
            gst_object_unref(factory);
            return QString::fromLatin1(name);
        }
    }
    return {};
}

bool GstAudioCapture::defaultInputAvailable()
{
    ensureGst();
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    // The monitor is never started; this call probes the devices once. The list and the references
    // in it belong to the caller, and no devices gives a null list.
    GList *devices = gst_device_monitor_get_devices(monitor);
    const bool any = devices != nullptr;
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return any;
}

bool GstAudioCapture::hasInputDevice() const
{
    return m_options.inputAvailable();
}

QCoro::Task<bool> GstAudioCapture::hasPermission()
{
    // The object may be destroyed while a permission question is open, so this is tested before
    // any member is read after the waits.
    QPointer<GstAudioCapture> self(this);
    using engine::PermissionsPlugin;
    auto *permissions = engine::PluginRegistry::instance().get<PermissionsPlugin>(
        QLatin1String(PermissionsPlugin::kRegistrationName));
    // With no permissions plug-in registered, the answer rests on the input device alone.
    if (permissions) {
        const QPointer<PermissionsPlugin> guard(permissions);
        auto status = co_await permissions->checkStatus(PermissionsPlugin::Permission::Microphone);
        // Only a denied status leads to a request. If the plug-in vanished during the check, the
        // status stays Denied and the answer is false.
        if (status == PermissionsPlugin::Status::Denied && guard) {
            QList<PermissionsPlugin::Permission> asked{PermissionsPlugin::Permission::Microphone};
            const auto answers = co_await guard->request(std::move(asked));
            // An answer that leaves the microphone out counts as a denial.
            status = answers.value(PermissionsPlugin::Permission::Microphone, PermissionsPlugin::Status::Denied);
        }
        if (status != PermissionsPlugin::Status::Granted && status != PermissionsPlugin::Status::Limited)
            co_return false;
    }
    // Without a microphone nothing could be recorded.
    co_return (self && m_options.inputAvailable());
}

// Sync handler of the bus, called on whichever thread posts the message. It touches only the
// context and the message here; members are read or written in the queued lambdas, which run on
// the object's own thread and are dropped by Qt if the object is destroyed first.
int GstAudioCapture::onBusMessage(GstBus *, GstMessage *message, void *data)
{
    const auto *context = static_cast<const BusContext *>(data);
    GstAudioCapture *self = context->self;
    const quint64 serial = context->serial;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        QMetaObject::invokeMethod(
            self, [self, serial] { Q_EMIT self->pipelineEnded(serial); }, Qt::QueuedConnection);
        break;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        QMetaObject::invokeMethod(
            self, [self, serial, text] {
                // The error may reach this thread after its recording was torn down; without this
                // test it would mark the next recording as failed.
                if (serial != self->m_serial)
                    return;
                // Stored before the signal, so that a coroutine woken by pipelineEnded already
                // sees the failure.
                self->m_failed = true;
                self->m_error = text;
                qCWarning(lcAudioCapture) << "recording failed:" << text;
                Q_EMIT self->pipelineEnded(serial);
            },
            Qt::QueuedConnection);
        break;
    }
    case GST_MESSAGE_STATE_CHANGED:
        // Each element in the pipeline posts its own state changes. Only that of the whole
        // pipeline shows that recording runs, and the pointer comes from the context because
        // m_pipeline belongs to the other thread.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(context->pipeline)) {
            GstState state;
            gst_message_parse_state_changed(message, nullptr, &state, nullptr);
            if (state == GST_STATE_PLAYING)
                QMetaObject::invokeMethod(
                    self, [self, serial] { Q_EMIT self->pipelineStarted(serial); },
                    Qt::QueuedConnection);
        }
        break;
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *s = gst_message_get_structure(message);
        if (s && gst_structure_has_name(s, "level")) {
            const GValue *rms = gst_structure_get_value(s, "rms");
            // The floor in decibels, from which the channels are compared: with -32.5 and -20.1
            // the result is -20.1, the value nearest to zero. With no readable values it stays at
            // -160.
            double loudest = -160.0;
            if (rms && GST_VALUE_HOLDS_LIST(rms)) {
                for (guint i = 0; i < gst_value_list_get_size(rms); ++i)
                    loudest = std::max(loudest, g_value_get_double(gst_value_list_get_value(rms, i)));
            } else if (rms) {
                // GValueArray is deprecated, yet what the level element posts
                // (its type named by function: the macro warns on its own).
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                if (G_VALUE_HOLDS(rms, g_value_array_get_type())) {
                    auto *array = static_cast<GValueArray *>(g_value_get_boxed(rms));
                    for (guint i = 0; array && i < array->n_values; ++i)
                        loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(array, i)));
                }
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
            QMetaObject::invokeMethod(
                self, [self, serial, loudest] {
                    // A late level must not overwrite the floor that teardown restored.
                    if (serial == self->m_serial)
                        self->m_level = loudest;
                },
                Qt::QueuedConnection);
        }
        break;
    }
    default:
        break;
    }
    return GST_BUS_PASS;
}

// Releases the pipeline and resets the state of the recording; a second call does nothing. It
// leaves the file alone, so the callers decide whether to remove it. m_failed and m_error also
// stay as they are until the next start.
void GstAudioCapture::teardown()
{
    if (!m_pipeline)
        return;
    // An element must be in the NULL state before its last reference goes, and this also stops the
    // streaming threads before the handler is taken away.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(m_pipeline);
    // Replacing the handler runs its destroy function, which deletes the BusContext.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    m_path.clear();
    m_paused = false;
    m_level = -160.0;
    // The signal names the recording that ended while the member has already moved on: with serial
    // 7 it carries 7 and m_serial is 8. A coroutine that kept 7 then sees that its recording is
    // over.
    const quint64 ended = m_serial++;
    Q_EMIT pipelineEnded(ended);
}

// Throws when the recording cannot be built or started. It returns once the pipeline is playing,
// so a caller that gets through can rely on a running recording.
QCoro::Task<void> GstAudioCapture::start(Config config, QString path)
{
    QPointer<GstAudioCapture> self(this);
    // A set m_pipeline is the sign that a recording exists, paused ones included.
    if (m_pipeline)
        throw std::runtime_error("a recording is already running");
    const QString encoder = aacEncoder();
    if (encoder.isEmpty())
        throw std::runtime_error("no AAC encoder is installed");
    if (config.encoder != QLatin1String("aacLc"))
        qCInfo(lcAudioCapture) << "recording AAC-LC in place of" << config.encoder;

    // For a rate of 44100 and one channel the caps read audio/x-raw,rate=44100,channels=1. The
    // level interval is in nanoseconds, so 100000000 means one reading each 100 ms. The names
    // level, encoder and sink are used again by the bus handler and the lookups below.
    const QString description =
        QStringLiteral("%1 ! audioconvert ! audioresample ! audio/x-raw,rate=%2,channels=%3 ! "
                       "level name=level post-messages=true interval=100000000 ! %4 name=encoder ! aacparse ! "
                       "audio/mpeg,mpegversion=4,stream-format=adts ! filesink name=sink")
            .arg(m_options.source)
            .arg(config.sampleRate)
            .arg(config.channels)
            .arg(encoder);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // The parser can set an error and still return a partly built pipeline, so both are checked
    // and both released.
    if (!pipeline || error) {
        const QString text = QString::fromUtf8(error ? error->message : "could not build the recorder");
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        throw std::runtime_error(text.toStdString());
    }
    GstElement *enc = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
    if (enc) {
        // The encoders do not have to share their properties, and setting an unknown one makes
        // GLib log a warning.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(enc), "bitrate"))
            g_object_set(enc, "bitrate", config.bitRate, nullptr);
        gst_object_unref(enc);
    }
    // Set as a property, never written into the description: a path is data.
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // The location has to be set before the pipeline starts, since filesink opens its file on the
    // way up.
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);

    // The members are set before the state change below, because messages can be posted during it
    // and teardown needs the pipeline if it fails.
    m_pipeline = pipeline;
    m_path = path;
    m_failed = false;
    m_error.clear();
    const quint64 serial = m_serial;
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(&GstAudioCapture::onBusMessage),
                             new BusContext{this, serial, pipeline},
                             [](gpointer context) { delete static_cast<BusContext *>(context); });
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        teardown();
        // The parameter is used because teardown has just cleared m_path.
        QFile::remove(path);
        throw std::runtime_error("the audio input could not be opened");
    }
    GstState state = GST_STATE_NULL;
    // A timeout of zero only asks for the present state. Live inputs usually get to PLAYING later,
    // on another thread, and then the wait below is needed.
    gst_element_get_state(pipeline, &state, nullptr, 0);
    if (state != GST_STATE_PLAYING) {
        // Wait until it plays, fails or is cancelled.
        bool ended = false;
        auto endedConnection = connect(this, &GstAudioCapture::pipelineEnded, this,
                                       [&ended, serial](quint64 s) { ended = ended || s == serial; });
        // Gives an empty result when three seconds pass without the signal.
        const auto playing = co_await qCoro(this, &GstAudioCapture::pipelineStarted, 3s);
        if (!self)
            throw std::runtime_error("the recorder went away");
        // The lambda holds a reference to a local of this coroutine, so it must be cut off before
        // the coroutine ends. If the recorder was destroyed, the connection went with it.
        disconnect(endedConnection);
        if (m_serial != serial || ended)
            throw std::runtime_error("the recording was cancelled while it started");
        if (!playing || m_failed) {
            const std::string reason = (m_error.isEmpty() ? QStringLiteral("the audio input did not start") : m_error)
                                           .toStdString();
            teardown();
            QFile::remove(path);
            throw std::runtime_error(reason);
        }
    }
}

// Returns the path of the finished file, or nothing when there was no recording, it failed, it was
// cancelled meanwhile or the file does not exist.
QCoro::Task<std::optional<QString>> GstAudioCapture::stop()
{
    QPointer<GstAudioCapture> self(this);
    if (!m_pipeline)
        co_return std::nullopt;
    const quint64 serial = m_serial;
    const QString path = m_path;
    // A paused sink holds data back, so the end of stream would not get through and the wait would
    // run into its timeout.
    if (m_paused)
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    // End of stream lets the encoder and the parser flush the last frames.
    gst_element_send_event(m_pipeline, gst_event_new_eos());
    // An end that carries another serial is ignored and the wait begins again. A timeout leaves
    // the loop too, and the file is then returned as far as it was written.
    while (self && m_serial == serial) {
        const auto ended = co_await qCoro(this, &GstAudioCapture::pipelineEnded, std::chrono::milliseconds(m_options.stopTimeoutMs));
        if (!ended || *ended == serial)
            break;
    }
    if (!self || m_serial != serial)
        co_return std::nullopt; // cancelled meanwhile: the file is gone
    // Read before teardown, whose signal can let other code run.
    const bool failed = m_failed;
    teardown();
    if (failed || !QFileInfo::exists(path))
        co_return std::nullopt;
    co_return path;
}

// Does nothing without a recording or when already paused; the same pipeline and file go on after
// resume.
QCoro::Task<void> GstAudioCapture::pause()
{
    if (m_pipeline && !m_paused) {
        gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
        m_paused = true;
    }
    co_return;
}

QCoro::Task<void> GstAudioCapture::resume()
{
    if (m_pipeline && m_paused) {
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        m_paused = false;
    }
    co_return;
}

QCoro::Task<void> GstAudioCapture::cancel()
{
    if (!m_pipeline)
        co_return;
    // Teardown comes before the removal, so the sink has closed the file by then.
    const QString path = m_path;
    teardown();
    QFile::remove(path);
}

QCoro::Task<bool> GstAudioCapture::isRecording()
{
    // A paused recording counts as not recording, although start would still refuse a second one.
    co_return m_pipeline != nullptr && !m_paused;
}

QCoro::Task<double> GstAudioCapture::amplitude()
{
    // The loudest channel of the latest level message, in decibels; -160 until the first one
    // arrives.
    co_return m_level;
}

} // namespace nolu::plugins
