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
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QPointer>

namespace nolu {

namespace {
const QColor kFailure(0xEA, 0x00, 0x38);
const QString kSentNameFile = QStringLiteral(".sent-name");

QString mediaFolder(const QString &mediaId)
{
    return bubbles::accountFolder(MediaCacheService::kDocumentsFolder) + QLatin1Char('/')
           + FileNameSanitizer::sanitize(mediaId, QStringLiteral("media_"), 0);
}

// The name this account gave the file when it sent it, if it did.
std::optional<QString> sentNameOf(const QString &mediaId)
{
    if (mediaId.isEmpty())
        return std::nullopt;
    try {
        QFile file(mediaFolder(mediaId) + QLatin1Char('/') + kSentNameFile);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QString name = bubbles::cutName(QString::fromUtf8(file.read(4096)).trimmed());
        if (name.isEmpty())
            return std::nullopt;
        return name;
    } catch (const std::exception &) {
        return std::nullopt; // nobody signed in
    }
}
} // namespace

void DocumentBubbleController::rememberSentName(const QString &mediaId, const QString &fileName)
{
    if (mediaId.isEmpty() || fileName.trimmed().isEmpty())
        return;
    try {
        const QString folder = mediaFolder(mediaId);
        if (!QDir().mkpath(folder))
            return;
        QSaveFile file(folder + QLatin1Char('/') + kSentNameFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(fileName.trimmed().toUtf8());
            file.commit();
        }
    } catch (const std::exception &) {
    }
}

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
    m_ownName = sentNameOf(id);
    Q_EMIT changed();
}

void DocumentBubbleController::setFileName(const QVariant &name)
{
    // The message text names the document (and carries its caption): a peer
    // may send any length, and the name is shown, matched and saved only as
    // far as a file name goes.
    std::optional<QString> next;
    QString caption;
    if (name.isValid() && !name.isNull()) {
        const bubbles::DocumentText parts = bubbles::splitDocumentText(name.toString());
        next = parts.name;
        caption = parts.caption;
    }
    if (next == m_fileName && caption == m_caption)
        return;
    m_fileName = next;
    m_caption = caption;
    Q_EMIT changed();
}

QString DocumentBubbleController::label() const
{
    if (m_ownName)
        return *m_ownName;
    return m_fileName && !m_fileName->isEmpty() ? *m_fileName : QStringLiteral("Document");
}

QString DocumentBubbleController::caption() const
{
    if (!m_caption.isEmpty())
        return m_caption;
    // An earlier send whose text was the caption alone.
    if (!m_ownName || !m_fileName || m_fileName->trimmed().isEmpty() || *m_fileName == *m_ownName)
        return {};
    return *m_fileName;
}

QString DocumentBubbleController::address() const
{
    return bubbles::mediaAddress(m_mediaId);
}

QString DocumentBubbleController::copyPath() const
{
    // One folder per media id: two documents of one name never share a copy.
    const QString folder = mediaFolder(m_mediaId);
    if (!QDir().mkpath(folder))
        throw DownloadError(QStringLiteral("cannot create the folder ") + folder);
    return folder + QLatin1Char('/') + bubbles::documentFileName(m_ownName ? m_ownName : m_fileName, m_mediaId);
}

QCoro::Task<QString> DocumentBubbleController::ensureCopy()
{
    QPointer<DocumentBubbleController> self(this);
    const QString token = co_await bubbles::bearerToken();
    if (!self)
        throw DownloadError(QStringLiteral("the document is no longer shown"));
    const QString path = copyPath();
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (bubbles::hasUsableExtension(name)) {
        if (bubbles::fileSize(path) >= kMinCopyBytes)
            co_return path;
    } else {
        // A copy its bytes typed earlier: "<name>.<its type>" beside it.
        const QString stem = name.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive) ? name.chopped(4) : name;
        const QDir folder = info.dir();
        for (const QString &entry : folder.entryList({stem + QStringLiteral(".*")}, QDir::Files))
            if (entry != name && bubbles::hasUsableExtension(entry)
                && bubbles::fileSize(folder.filePath(entry)) >= kMinCopyBytes)
                co_return folder.filePath(entry);
        if (bubbles::fileSize(path) >= kMinCopyBytes)
            co_return path;
    }
    // A tap is the person's Retry of a download that failed.
    DownloadFailures::instance().forget(address());
    const DownloadLimits limits{kTimeout, std::chrono::milliseconds(0), 5, kTimeout};
    QString from = address();
    co_await bubbles::downloadShared(std::move(from), token, path, limits);
    const QString typed = bubbles::typedDocumentName(name, path);
    if (typed == name)
        co_return path;
    const QString typedPath = info.dir().filePath(typed);
    QFile::remove(typedPath);
    if (!QFile::rename(path, typedPath))
        co_return path;
    co_return typedPath;
}

QCoro::Task<QString> DocumentBubbleController::outsideName()
{
    const QString name = label();
    if (bubbles::hasUsableExtension(name))
        co_return name;
    QPointer<DocumentBubbleController> self(this);
    setDownloading(true);
    QString copy;
    try {
        QCoro::Task<QString> ensuring = ensureCopy();
        copy = co_await std::move(ensuring);
    } catch (...) {
        if (self)
            setDownloading(false);
        throw;
    }
    if (self)
        setDownloading(false);
    const QString suffix = QFileInfo(copy).suffix();
    if (!bubbles::hasUsableExtension(QFileInfo(copy).fileName()) || suffix.isEmpty())
        co_return name;
    co_return name + QLatin1Char('.') + suffix;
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
        QCoro::Task<QString> ensuring = ensureCopy();
        const QString path = co_await std::move(ensuring);
        if (!self)
            co_return;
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
    async::spawn(handOutNow(QPointer<QObject>(context ? context : this), HandOut::OpenWith), "DocumentBubble");
}

void DocumentBubbleController::saveAs(QObject *context)
{
    async::spawn(handOutNow(QPointer<QObject>(context ? context : this), HandOut::SaveAs), "DocumentBubble");
}

QCoro::Task<void> DocumentBubbleController::handOutNow(QPointer<QObject> context, HandOut how)
{
    if (m_downloading)
        co_return;
    QPointer<DocumentBubbleController> self(this);
    // The name it leaves the app with comes first: it may need the file's bytes.
    QString name;
    try {
        QCoro::Task<QString> naming = outsideName();
        name = co_await std::move(naming);
    } catch (const std::exception &e) {
        if (self && context) {
            const QString prefix = how == HandOut::OpenWith ? QStringLiteral("Could not open file: ")
                                                            : QStringLiteral("Failed to save file: ");
            snackPresenterProvider().show(context, SnackNotice{prefix + errorText(e), kFailure});
        }
        co_return;
    }
    if (!self || !context)
        co_return;
    QCoro::Task<void> handing = how == HandOut::OpenWith ? MediaDownloadHelper::openWith(context, name, address())
                                                         : MediaDownloadHelper::saveMedia(context, name, address());
    co_await std::move(handing);
}

} // namespace nolu
