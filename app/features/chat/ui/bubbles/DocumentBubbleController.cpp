#include "features/chat/ui/bubbles/DocumentBubbleController.h"

#include "core/async/Async.h"
#include "core/net/DownloadFailures.h"
#include "core/platform/DownloadMark.h"
#include "core/platform/media/FileOpener.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/ErrorText.h"
#include "core/utils/FileNameSanitizer.h"
#include "core/utils/MediaDownloadHelper.h"
#include "core/utils/MediaDownloadNotices.h"
#include "features/chat/ui/bubbles/BubbleMedia.h"
#include "features/chat/ui/bubbles/BubbleRules.h"

#include <QColor>
#include <QDir>
#include <QPointer>

namespace nolu {

namespace {
const QColor kFailure(0xEA, 0x00, 0x38);

} // namespace

DocumentBubbleController::DocumentBubbleController(QObject *parent) : QObject(parent)
{
    connect(&DownloadFailures::instance(), &DownloadFailures::changed, this, &DocumentBubbleController::failureChanged);
    connect(this, &DocumentBubbleController::changed, this, &DocumentBubbleController::failureChanged);
}

QString DocumentBubbleController::failure() const
{
    if (m_mediaId.isEmpty())
        return {};
    return DownloadFailures::instance().reason(address()).value_or(QString());
}

void DocumentBubbleController::setMediaId(const QString &id)
{
    if (id == m_mediaId)
        return;
    m_mediaId = id;
    Q_EMIT changed();
}

void DocumentBubbleController::setFileName(const QVariant &name)
{
    // The message text names the document: a peer may send any length, and
    // the name is shown, matched and saved only as far as a file name goes.
    std::optional<QString> next;
    if (name.isValid() && !name.isNull())
        next = bubbles::cutName(name.toString());
    if (next == m_fileName)
        return;
    m_fileName = next;
    Q_EMIT changed();
}

QString DocumentBubbleController::label() const
{
    return m_fileName && !m_fileName->isEmpty() ? *m_fileName : QStringLiteral("Document");
}

QString DocumentBubbleController::address() const
{
    return bubbles::mediaAddress(m_mediaId);
}

QString DocumentBubbleController::copyPath() const
{
    // One folder per media id: two documents of one name never share a copy.
    const QString folder = bubbles::accountFolder(MediaCacheService::kDocumentsFolder) + QLatin1Char('/')
                           + FileNameSanitizer::sanitize(m_mediaId, QStringLiteral("media_"), 0);
    if (!QDir().mkpath(folder))
        throw DownloadError(QStringLiteral("cannot create the folder ") + folder);
    return folder + QLatin1Char('/') + bubbles::documentFileName(m_fileName, m_mediaId);
}

void DocumentBubbleController::setDownloading(bool on)
{
    if (on == m_downloading)
        return;
    m_downloading = on;
    Q_EMIT downloadingChanged();
}

void DocumentBubbleController::openDocument(QObject *context)
{
    async::spawn(openDocumentNow(context), "DocumentBubble");
}

QCoro::Task<void> DocumentBubbleController::openDocumentNow(QObject *context)
{
    if (m_downloading)
        co_return;
    setDownloading(true);
    QPointer<DocumentBubbleController> self(this);
    QPointer<QObject> shown(context ? context : this);
    try {
        const QString token = co_await bubbles::bearerToken();
        if (!self)
            co_return;
        const QString path = copyPath();
        if (bubbles::fileSize(path) < kMinCopyBytes) {
            // A tap is the person's Retry of a download that failed.
            DownloadFailures::instance().forget(address());
            const DownloadLimits limits{kTimeout, std::chrono::milliseconds(0), 5, kTimeout};
            QString from = address();
            co_await bubbles::downloadShared(std::move(from), token, path, limits);
        }
        DownloadMark::mark(path);
        if (!self)
            co_return; // the copy stays; nothing is opened
        setDownloading(false);
        if (!shown)
            co_return;
        const bool confirmed = co_await MediaDownloadHelper::confirmOpen(shown, path);
        if (!confirmed || !shown)
            co_return;
        const OpenResult result = co_await fileOpenerProvider().open(path);
        if (!result.ok && shown)
            snackPresenterProvider().show(shown, SnackNotice{QStringLiteral("Could not open file: ") + result.message, kFailure});
    } catch (const std::exception &e) {
        if (self && shown) {
            setDownloading(false);
            snackPresenterProvider().show(shown,
                                          SnackNotice{QStringLiteral("Failed to download document: ") + errorText(e), kFailure});
        }
    }
}

void DocumentBubbleController::openWith(QObject *context)
{
    async::spawn(MediaDownloadHelper::openWith(context ? context : this, label(), address()), "DocumentBubble");
}

void DocumentBubbleController::saveAs(QObject *context)
{
    async::spawn(MediaDownloadHelper::saveMedia(context ? context : this, label(), address()), "DocumentBubble");
}

} // namespace nolu
