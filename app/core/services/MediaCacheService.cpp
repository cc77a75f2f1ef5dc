/*
 * Fetches files by address once, keeps them in a folder of the signed-in account and hands out
 * local paths afterwards. A request looks in the in-memory index, then on disk, then at the
 * remembered failures, and only then downloads through a temporary file that is renamed into
 * place. Askers for an address already being fetched share that one result. Switching the account
 * empties the index and the table of running downloads and unsets the folder, which init() opens
 * again, on demand if a download comes first. Folders that used to be shared by all accounts are
 * moved or set aside during that switch.
 */
#include "core/services/MediaCacheService.h"

#include "core/api/ApiOrigin.h"
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/LocalDb.h"
#include "core/net/DownloadFailures.h"
#include "core/utils/MediaHttpDownload.h"
#include "core/utils/MediaToken.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <filesystem>

Q_LOGGING_CATEGORY(lcMediaCache, "nolu.media.cache")

namespace nolu {

namespace {
constexpr QLatin1String kFolderName("nolu_media_cache");
// Temporary names are "<key>.tmp_<ms>_<random>", final ones "<key><extension>" with an extension
// from deduceExtension(), so this text tells a half-written file from a finished one.
constexpr QLatin1String kTempMarker(".tmp_");

class PendingNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void done();
};
} // namespace

// State of one running download, held by shared_ptr: the table, the coroutine that downloads and
// every waiter keep it alive, so clearing the table on an account switch does not strand a waiter.
struct MediaCacheService::Pending {
    std::optional<QString> result;
    // Needed beside `result`, which is nullopt both while running and after a failure. A waiter
    // that awaited the signal after it had been emitted would never resume.
    bool finished = false;
    PendingNotifier notifier;
};

MediaCacheService &MediaCacheService::instance()
{
    // Created on first use and never deleted, so it stays valid while other static objects are
    // torn down at exit. The token source is asked at each download, not once here, and so follows
    // a changed token.
    static MediaCacheService *service = [] {
        auto *s = new MediaCacheService();
        s->setTokenSource([] { return MediaToken::instance().memory(); });
        return s;
    }();
    return *service;
}

MediaCacheService::MediaCacheService(QObject *parent)
    : QObject(parent), m_client(std::make_unique<QNetworkAccessManager>())
{
}

MediaCacheService::~MediaCacheService() = default;

void MediaCacheService::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive)
{
    m_connectTimeout = connect;
    m_receiveTimeout = receive;
}

// An empty file counts as missing, so a zero-length leftover is fetched again instead of being
// served.
bool MediaCacheService::usable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

QString MediaCacheService::cacheKey(const QString &url)
{
    // A media id names a file only in the media path the service gives,
    // "<API base>/media/<id>": an address elsewhere, or another API path
    // that carries an id (a user's, a conversation's), is another file and
    // gets a key of its own, so it can never take that id's place.
    static const QRegularExpression kUuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    // Only the path is compared, so a media address keeps its key when its query changes, and the
    // id is lower-cased so that both spellings share one file. The pattern is anchored:
    // "/media/<id>/thumb" does not match and is hashed.
    const QUrl parsed(url);
    if (api::isApiOrigin(parsed)) {
        const QString mediaPrefix = api::baseUrl().path() + QStringLiteral("/media/");
        const QString path = parsed.path();
        if (path.startsWith(mediaPrefix)) {
            const auto match = kUuid.match(path.mid(mediaPrefix.size()));
            if (match.hasMatch())
                return match.captured(0).toLower();
        }
    }
    // Hashes the whole address, query included. 32 hex digits are the first 128 bits of the
    // digest; like an id, the key holds no dot, which init() relies on.
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// Depends on the address alone, because getSyncCachedFile() and download() must build the same
// file name independently. "photo.JPEG" is lower-cased, matches ".jpeg" and gives ".jpg"; an
// address that ends in anything else, a query included, gives ".bin".
QString MediaCacheService::deduceExtension(const QString &url)
{
    const QString u = url.toLower();
    static const std::pair<const char *, const char *> kTable[] = {
        {".png", ".png"},
        {".jpg", ".jpg"},
        {".jpeg", ".jpg"},
        {".webp", ".webp"},
        {".gif", ".gif"},
        {".mp3", ".mp3"},
        {".wav", ".wav"},
        {".m4a", ".m4a"},
        {".aac", ".m4a"},
        {".mp4", ".mp4"},
        {".pdf", ".pdf"},
    };
    for (const auto &[suffix, ext] : kTable) {
        if (u.endsWith(QLatin1String(suffix)))
            return QLatin1String(ext);
    }
    return QStringLiteral(".bin");
}

namespace {
QString documentsBase()
{
    QString base = AppConfig::current().documentsDir;
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return base;
}
} // namespace

// A base folder set explicitly wins, then the account's own folder, then the shared one under
// Documents. An account whose folder cannot be determined gives an empty string and does not fall
// back to the shared folder.
QString MediaCacheService::cacheFolder() const
{
    if (!m_baseDir.isEmpty())
        return QDir(m_baseDir).filePath(kFolderName);
    if (!m_account.isEmpty()) {
        const QString folder = LocalDb::accountFolder(m_account);
        return folder.isEmpty() ? QString() : QDir(folder).filePath(kFolderName);
    }
    const QString base = documentsBase();
    return base.isEmpty() ? QString() : QDir(base).filePath(kFolderName);
}

QString MediaCacheService::accountFolder(const QString &name) const
{
    const QString folder = LocalDb::accountFolder(m_account);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

namespace {
// A free name beside `path`: "<path><tag>", then "<path><tag>-2", ...
QString freeName(const QString &path, const QString &tag)
{
    QString name = path + tag;
    // Counting starts at 2 because the plain tagged name is the first: "x.earlier", then
    // "x.earlier-2".
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + tag + QStringLiteral("-%1").arg(n);
    return name;
}

// "report (2).pdf" beside a "report.pdf" the account has already.
QString freeFileName(const QDir &dir, const QString &name)
{
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    // Only the last suffix is split off, so a taken "a.tar.gz" becomes "a.tar (2).gz".
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = name;
    for (int n = 2; QFileInfo::exists(dir.filePath(candidate)); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    return candidate;
}

// An earlier version's folder of documents or voice notes, shared by every
// account. People edit those documents in place, so nothing of it is ever
// deleted: it moves into `target` when it is the account's that owns the
// stored session, else it is renamed aside under Documents, where nobody's
// sign-in serves it and the person still finds it.
void takeSharedFolder(const QString &shared, const QString &target, bool owned)
{
    QDir from(shared);
    if (!from.exists())
        return;
    if (owned && !target.isEmpty() && QDir().mkpath(target)) {
        const QDir to(target);
        bool whole = true;
        // Hidden and system entries and subfolders are listed too: one left behind would keep the
        // folder from being removed below.
        for (const QString &name : from.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot)) {
            // A name the account has already keeps both: neither is lost.
            if (!QDir().rename(from.filePath(name), to.filePath(freeFileName(to, name))))
                whole = false;
        }
        // rmdir removes only an empty folder, so an entry that was not moved can't be lost here;
        // the rest is then renamed aside as a whole.
        if (whole && QDir().rmdir(shared)) {
            qCInfo(lcMediaCache).noquote() << "shared folder moved to the signed-in account:" << shared;
            return;
        }
        qCWarning(lcMediaCache).noquote() << "shared folder not moved whole, kept aside:" << shared;
    }
    const QString aside = freeName(shared, QStringLiteral(".earlier"));
    if (QDir().rename(shared, aside))
        qCInfo(lcMediaCache).noquote() << "shared folder of an unknown account kept aside:" << aside;
    else
        qCWarning(lcMediaCache).noquote() << "shared folder of an unknown account could not be set aside:" << shared;
}
} // namespace

void MediaCacheService::useAccount(const QString &userId, bool ownsSharedCache)
{
    // The same account passes again while no folder is open, so a repeated call before init()
    // still runs the moves below.
    if (userId == m_account && m_cacheDir)
        return;
    m_account = userId;
    // Nothing found for the last account serves this one; its downloads
    // still running finish into its own folder.
    m_cacheDir.reset();
    m_index.clear();
    m_inFlight.clear();
    const QString base = documentsBase();
    if (userId.isEmpty() || base.isEmpty())
        return;
    // Comes before the check of the base folder, since documents and voice notes lie under the
    // account whatever folder the cache uses.
    for (const QString &name : {kDocumentsFolder, kVoiceNotesFolder})
        takeSharedFolder(QDir(base).filePath(name), accountFolder(name), ownsSharedCache);
    if (!m_baseDir.isEmpty())
        return;
    QDir shared(QDir(base).filePath(kFolderName));
    if (!shared.exists())
        return;
    const QString target = cacheFolder();
    if (ownsSharedCache && !target.isEmpty() && QDir().mkpath(target)) {
        for (const QString &name : shared.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            // Temporary files and names the account has already are not moved; they go with the
            // shared folder below. Unlike documents, cached files can be downloaded again.
            if (!name.contains(kTempMarker) && !QFileInfo::exists(QDir(target).filePath(name)))
                QFile::rename(shared.filePath(name), QDir(target).filePath(name));
        }
        qDebug().noquote() << "[MediaCacheService] shared cache moved to the signed-in account";
    } else {
        qDebug().noquote() << "[MediaCacheService] shared cache of an unknown account removed";
    }
    shared.removeRecursively();
}

// Reports failure only through the log and an unset m_cacheDir, so callers test that member
// afterwards. It never suspends.
QCoro::Task<void> MediaCacheService::init()
{
    try {
        const QString dir = cacheFolder();
        if (dir.isEmpty())
            throw std::runtime_error("no Documents folder");
        if (!QDir().mkpath(dir))
            throw std::runtime_error(("cannot create " + dir).toStdString());
        m_cacheDir = dir;
        m_index.clear();
        const auto entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        // A temporary file must be skipped: cut at its first dot, its name gives the same key as
        // the finished file and could take its place in the index.
        for (const QFileInfo &entry : entries) {
            if (entry.size() <= 0 || entry.fileName().contains(kTempMarker))
                continue;
            // "<key>.mp4" is indexed under "<key>". With two files of one key, the last by name
            // wins, as insert() replaces.
            m_index.insert(entry.fileName().section(QLatin1Char('.'), 0, 0), entry.absoluteFilePath());
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[MediaCacheService] init error: " + QString::fromUtf8(e.what());
    }
    co_return;
}

std::optional<QString> MediaCacheService::getSyncCachedFile(const QString &url)
{
    if (url.isEmpty())
        return std::nullopt;
    const QString key = cacheKey(url);
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd() && usable(*it))
        return *it;
    // Reached when the index has no entry or its file has vanished or become empty. Before init()
    // there is no folder to look in, so the answer is nullopt.
    if (m_cacheDir) {
        const QString path = *m_cacheDir + QLatin1Char('/') + key + deduceExtension(url);
        if (usable(path)) {
            m_index.insert(key, path);
            return path;
        }
    }
    return std::nullopt;
}

// Download errors end as nullopt and a remembered failure, not as an exception. A waiter gets the
// outcome of the first asker's token and size limit; its own are not used.
QCoro::Task<std::optional<QString>> MediaCacheService::getOrDownloadFile(QString url, std::optional<QString> token,
                                                                         qint64 maxBytes)
{
    if (url.isEmpty())
        co_return std::nullopt;
    // Asked before the failures, so a file that is on disk is served even if its address failed
    // once.
    if (auto cached = getSyncCachedFile(url))
        co_return cached;
    // Failed once (in an earlier run too): not fetched again until the person retries.
    if (DownloadFailures::instance().failed(url))
        co_return std::nullopt;
    // One download per address: a second asker waits for the first one's
    // result. Named apart from the new download's own: GCC 12's coroutine
    // frames have mixed up same-named locals of two scopes before.
    const std::shared_ptr<Pending> running = m_inFlight.value(url);
    if (running) {
        if (!running->finished)
            co_await qCoro(&running->notifier, &PendingNotifier::done);
        const std::optional<QString> shared = running->result;
        co_return shared;
    }
    auto pending = std::make_shared<Pending>();
    // Must happen before the first co_await, or a second asker arriving meanwhile would start its
    // own download.
    m_inFlight.insert(url, pending);
    std::optional<QString> result;
    QString failure;
    qint64 received = 0;
    bool forToken = false;
    bool forRun = false;
    try {
        result = co_await download(url, token, maxBytes);
        if (!result) {
            failure = QStringLiteral("The server sent an empty file");
            forRun = true; // says nothing lasting of the medium
        }
    } catch (const DownloadError &e) {
        failure = e.message();
        received = e.received();
        forToken = DownloadFailures::refusedToken(e.status());
        forRun = DownloadFailures::networkFault(e.status(), e.refused());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        forRun = true;
    }
    if (!failure.isEmpty()) {
        qCDebug(lcMediaCache).noquote()
            << QStringLiteral("[MediaCacheService] download failed for %1: %2 (%3 bytes read)").arg(url, failure).arg(received);
        DownloadFailures::instance().remember(url, failure, forToken, forRun);
    }
    // Result and flag are set before the signal, because waiters read them once it resumes them.
    pending->result = result;
    pending->finished = true;
    // After an account switch the table may hold a newer download of the same address, which must
    // stay.
    if (m_inFlight.value(url) == pending)
        m_inFlight.remove(url);
    Q_EMIT pending->notifier.done();
    co_return result;
}

// Gives nullopt for an empty body and throws for every other failure. The final path is fixed
// before the transfer, so an account switch meanwhile does not redirect the file.
QCoro::Task<std::optional<QString>> MediaCacheService::download(QString url, std::optional<QString> token,
                                                                qint64 maxBytes)
{
    if (!m_cacheDir)
        co_await init();
    if (!m_cacheDir)
        throw std::runtime_error("no cache folder");
    const QString key = cacheKey(url);
    const QString finalPath = *m_cacheDir + QLatin1Char('/') + key + deduceExtension(url);
    // Downloads are joined by address but stored by key, so another address with the same key, or
    // the init() just run, may have supplied the file.
    if (usable(finalPath)) {
        m_index.insert(key, finalPath);
        co_return finalPath;
    }
    // The random part keeps two downloads of one key from sharing a file.
    const QString tempPath = *m_cacheDir + QLatin1Char('/') + key + kTempMarker
                             + QString::number(async::Clock::instance().nowMs()) + QLatin1Char('_')
                             + QString::number(QRandomGenerator::global()->generate64(), 36);
    // A token passed in wins even when it is an empty string; the source's value serves only when
    // none was given.
    const QString bearer = token.value_or(m_tokenSource ? m_tokenSource() : QString());

    QFile temp(tempPath);
    try {
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw DownloadError(QStringLiteral("cannot create the temporary file: ") + temp.errorString());
        co_await streamDownload(*m_client, QUrl(url), bearer, temp, {m_connectTimeout, m_receiveTimeout, 5, {}, maxBytes});
        // Brings out a write error, such as a full disk, before the file gets its final name.
        if (!temp.flush())
            throw DownloadError(QStringLiteral("cannot write the temporary file: ") + temp.errorString());
        temp.close();
    } catch (...) {
        temp.close();
        QFile::remove(tempPath);
        throw;
    }
    if (!usable(tempPath)) {
        QFile::remove(tempPath);
        co_return std::nullopt;
    }
    std::error_code ec;
    // Replaces an existing target, where QFile::rename would refuse, so the later of two downloads
    // of one key also succeeds. Both names lie in one folder, and the final name appears only once
    // the content is whole.
    std::filesystem::rename(QFile::encodeName(tempPath).toStdString(), QFile::encodeName(finalPath).toStdString(), ec);
    if (ec) {
        QFile::remove(tempPath);
        throw std::runtime_error("cannot rename the temporary file: " + ec.message());
    }
    // Only while the folder is still this account's.
    if (m_cacheDir && finalPath.startsWith(*m_cacheDir + QLatin1Char('/')))
        m_index.insert(key, finalPath);
    // Returned even when the account has changed: the file exists in the earlier account's folder,
    // and only the index entry is left out.
    co_return finalPath;
}

} // namespace nolu

#include "MediaCacheService.moc"
