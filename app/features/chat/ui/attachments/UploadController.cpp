/*
 * Runs one attachment from upload to sent message as a single coroutine, run(), which start()
 * launches and cancel() withdraws. Each start, cancel or destruction moves m_generation on, and
 * run() compares its own number after the upload and after the send, so an outdated run leaves the
 * state alone. m_mediaId and m_failedMessageId survive a failure and decide how much the next
 * start() repeats. The inputs must be set before start(), because run() copies the path, type and
 * caption when it begins.
 */
#include "features/chat/ui/attachments/UploadController.h"

#include "core/api/ApiClient.h"
#include "core/ui/SnackBarHost.h"
#include "features/chat/ui/attachments/AttachmentMedia.h"
#include "features/chat/ui/bubbles/DocumentBubbleController.h"
#include "features/chat/state/ChatNotifier.h"
#include "features/chat/state/ChatSession.h"

#include <QLoggingCategory>

#include <cmath>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcUpload, "nolu.chat.upload")

namespace nolu {

namespace {
// An exception_ptr cannot be inspected directly: it is thrown again so that the catch clauses can
// sort it by type.
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown failure");
    }
}
} // namespace

UploadController::UploadController(QObject *parent) : QObject(parent) {}

UploadController::~UploadController()
{
    // A dialog that goes away withdraws its upload.
    m_generation.next();
    // QPointer is cleared only in QObject's own destructor, so a run resumed by this abort still
    // sees a live pointer. The generation moved on above is what stops it.
    abortRunning();
}

void UploadController::setFilePath(const QString &path)
{
    if (m_filePath == path)
        return;
    m_filePath = path;
    // The kept media id belongs to the former file, so a new path must start with an upload again.
    forgetSend();
    Q_EMIT inputsChanged();
}

void UploadController::setMediaType(const QString &type)
{
    if (m_mediaType == type)
        return;
    m_mediaType = type;
    forgetSend();
    Q_EMIT inputsChanged();
}

// Both ids go together: the first makes run() skip the upload, the second makes it resend an
// existing message instead of composing a new one.
void UploadController::forgetSend()
{
    m_mediaId.reset();
    m_failedMessageId.clear();
}

void UploadController::setCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    // Unlike a new path or type, a new caption keeps the media id, since the uploaded bytes are
    // still the right ones.
    m_caption = caption;
    Q_EMIT inputsChanged();
}

void UploadController::setSession(ChatSession *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT inputsChanged();
}

QString UploadController::fileName() const
{
    return attachments::fileNameOf(m_filePath);
}

QString UploadController::title() const
{
    return failed() ? QStringLiteral("Upload Failed") : QStringLiteral("Uploading File");
}

QString UploadController::percentText() const
{
    // Rounded down, so 99.9 % shows as "99%" and "100%" waits for the full size.
    return QString::number(int(std::floor(m_progress * 100))) + QLatin1Char('%');
}

QString UploadController::bytesText() const
{
    // The total stays 0 until the first usable progress report.
    if (m_totalBytes < 1)
        return QStringLiteral("Uploading...");
    return attachments::megabytes(m_sentBytes, 1) + QStringLiteral(" MB / ") + attachments::megabytes(m_totalBytes, 1)
           + QStringLiteral(" MB");
}

ChatNotifier *UploadController::notifier() const
{
    // A notifier given directly wins over the session's. Either may have been destroyed meanwhile,
    // which the QPointers turn into null.
    if (m_notifier)
        return m_notifier;
    return m_session ? m_session->notifier() : nullptr;
}

void UploadController::abortRunning()
{
    // The aborted request may finish inside abort(): the object outlives it.
    if (RequestAbort *abort = m_abort.release()) {
        // m_abort is already empty here, so a run that resumes inside abort() cannot delete the
        // object under this call.
        abort->abort();
        abort->deleteLater();
    }
}

void UploadController::start()
{
    // The number moves before the old request is aborted. In the other order a run resumed by the
    // abort would still count as current and show its failure.
    const quint64 generation = m_generation.next();
    abortRunning();
    m_uploading = true;
    m_error.clear();
    // A file the service already holds is not uploaded again: only its message goes.
    if (!m_mediaId) {
        m_progress = 0;
        m_sentBytes = 0;
        m_totalBytes = 0;
    }
    Q_EMIT changed();
    async::spawn(run(generation), "upload");
}

void UploadController::cancel()
{
    m_generation.next();
    abortRunning();
    if (m_uploading) {
        m_uploading = false;
        Q_EMIT changed();
    }
    // Emitted even when nothing is running, so the dialog also closes after a failure.
    Q_EMIT done();
}

// A non-empty m_error is what failed() and title() read. The media id is left alone for the retry.
void UploadController::fail(const QString &error)
{
    m_uploading = false;
    m_error = error;
    Q_EMIT changed();
}

QCoro::Task<> UploadController::run(quint64 generation)
{
    QPointer<UploadController> self(this);
    const QString path = m_filePath;
    const QString type = m_mediaType;
    const QString caption = m_caption.trimmed();
    const attachments::MediaSpec spec = attachments::specFor(type);
    ApiClient &api = m_api ? *m_api : apiClientProvider();
    // The controller owns the abort so that cancel() can reach it, while the request gets the
    // plain pointer.
    m_abort = std::make_unique<RequestAbort>();
    RequestAbort *abort = m_abort.get();

    // The pointer is tested first, because the controller may be gone by the time a suspended run
    // or a late progress report asks.
    const auto current = [self, generation] { return self && self->m_generation.isCurrent(generation); };
    UploadProgress onProgress = [self, current](qint64 sent, qint64 total) {
        // Without a known total there is nothing to divide by, so the last shown progress stays.
        if (total <= 0 || !current())
            return;
        self->m_sentBytes = sent;
        self->m_totalBytes = total;
        self->m_progress = std::clamp(double(sent) / double(total), 0.0, 1.0);
        Q_EMIT self->changed();
    };

    // Retry after a failed send: the file is on the service already, and its
    // message goes again under the failed one's client message id.
    std::optional<QString> mediaId = m_mediaId;
    if (!mediaId) {
        // The failure is only stored at first: the check for a current run must come before it is
        // shown, or a cancelled upload would report its own abort as an error.
        std::exception_ptr failure;
        QJsonObject envelope;
        try {
            QString endpoint = QStringLiteral("/media");
            QString field = QStringLiteral("file");
            std::optional<QString> mediaType(type);
            std::optional<QString> mime = spec.mimeOverride;
            envelope = co_await api.uploadFile(std::move(endpoint), path, std::move(field), std::move(mediaType),
                                               std::move(mime), std::move(onProgress), abort);
        } catch (...) {
            failure = std::current_exception();
        }
        // Cancelled or restarted meanwhile: whatever came back is dropped.
        if (!current())
            co_return;
        // Only a current run may do this: after a restart m_abort belongs to the newer request.
        m_abort.reset();
        if (failure) {
            fail(failureText(failure));
            co_return;
        }
        mediaId = attachments::mediaIdOf(envelope);
        if (!mediaId) {
            fail(QStringLiteral("Exception: Server did not return a media ID"));
            co_return;
        }
        // Stored before the send, so that any failure from here on repeats only the message.
        m_mediaId = mediaId;
    } else {
        m_abort.reset();
    }
    ChatNotifier *chat = notifier();
    // The upload is kept in this case too: with a chat available again, a retry goes straight to
    // the send.
    if (!chat) {
        fail(QStringLiteral("Exception: the conversation is no longer open"));
        co_return;
    }

    // The sender's own bubble keeps the file's name whatever its text holds
    // (a send before names went with captions had the caption alone).
    if (type == QLatin1String("document") && !caption.isEmpty())
        DocumentBubbleController::rememberSentName(*mediaId, attachments::fileNameOf(path));

    ChatSendResult result;
    const QString failedId = m_failedMessageId;
    // A retry names the failed message only by its id. The type, media id and text are composed
    // just for a first send.
    if (!failedId.isEmpty()) {
        result = co_await chat->retryFailed(failedId);
    } else {
        ChatSendOptions options;
        options.type = type;
        options.mediaId = *mediaId;
        QString text = attachments::messageText(type, attachments::fileNameOf(path), caption);
        result = co_await chat->sendMessage(std::move(text), std::move(options));
    }
    if (!current())
        co_return;
    // When the result carries no message the id becomes empty, and the next retry composes a new
    // message around the same media id.
    if (result.status == ChatSendResult::Status::Failed) {
        // Its failed copy is what a retry sends again.
        m_failedMessageId = result.message ? result.message->id : QString();
        fail(result.error);
        co_return;
    }
    m_failedMessageId.clear();
    m_uploading = false;
    Q_EMIT changed();
    Q_EMIT done();
    // A result that is neither failed nor sent still closes the dialog, but shows no success
    // message.
    if (result.sent()) {
        Q_EMIT sent();
        SnackBarSpec spec;
        spec.message = QStringLiteral("Attachment sent!");
        spec.durationMs = 1000;
        snackBarHostProvider().show(std::move(spec));
    } else {
        qCInfo(lcUpload) << "the chat went away before the attachment was sent";
    }
}

} // namespace nolu
