/*
 * Remembers why media downloads failed, by a digest of the address, in memory and partly in a file
 * per account. remember() and forget() change the maps at once and note the difference in m_added
 * and m_removed; write() later hands those to a single writer thread, where runWrite() merges them
 * into the file. useAccount() switches files and loads the stored reasons, and signOut() deletes
 * the file. Each change to the known reasons raises m_generation and emits changed().
 */
#include "core/net/DownloadFailures.h"

#include "core/database/LocalDb.h"
#include "core/utils/MediaToken.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcFailures, "nolu.media.failures")

namespace nolu {

namespace {
using Entries = QList<std::pair<QByteArray, QString>>;

const QLatin1String kFailuresKey("failures");
const QLatin1String kDigestKey("digest");
const QLatin1String kReasonKey("reason");
// What an earlier version wrote: the whole address.
const QLatin1String kAddressKey("address");

// An earlier version kept every failure but "no answer", outages included:
// those it recognises by the status in its reason are not kept on.
bool lastsFromEarlier(const QString &reason)
{
    // "Server answered 404" passes and "Server answered 503" does not; a reason that does not
    // start this way passes.
    static const QRegularExpression kStatus(QStringLiteral("^Server answered (\\d{3})"));
    const QRegularExpressionMatch match = kStatus.match(reason);
    return !match.hasMatch() || DownloadFailures::describesMedium(match.captured(1).toInt(), false);
}

bool isDigest(const QByteArray &text)
{
    static const QRegularExpression kHex(QStringLiteral("^[0-9a-f]{64}$"));
    return kHex.match(QString::fromLatin1(text)).hasMatch();
}

// The kept failures, oldest first, each digest once (its last entry).
Entries readEntries(const QString &path)
{
    Entries out;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return out;
    // The read stops at kReadLimit. A longer file would be cut off, fail to parse and give no
    // entries, which is why runWrite() stays below that size.
    const QJsonArray entries =
        QJsonDocument::fromJson(file.read(DownloadFailures::kReadLimit)).object().value(kFailuresKey).toArray();
    for (const QJsonValue &entry : entries) {
        const QString reason = entry[kReasonKey].toString();
        QByteArray digest = entry[kDigestKey].toString().toLatin1();
        // An entry that has only an address is converted by hashing it; serialise() writes digests
        // alone, so the address is gone after the next write.
        if (digest.isEmpty()) {
            const QString address = entry[kAddressKey].toString();
            if (address.isEmpty() || !lastsFromEarlier(reason))
                continue;
            digest = DownloadFailures::digestOf(address);
        } else if (!isDigest(digest)) {
            continue;
        }
        out.append({digest, reason.left(DownloadFailures::kMostReasonChars)});
    }
    // A digest that came again keeps its last place only.
    QSet<QByteArray> seen;
    Entries unique;
    // Walks from the newest back and prepends, which keeps the order: A, B, A becomes B, A with
    // the later A's reason.
    for (auto it = out.crbegin(); it != out.crend(); ++it)
        if (!seen.contains(it->first)) {
            seen.insert(it->first);
            unique.prepend(*it);
        }
    return unique;
}

QByteArray serialise(const Entries &entries, qsizetype from)
{
    QJsonArray list;
    for (qsizetype i = from; i < entries.size(); ++i)
        list.append(QJsonObject{{kDigestKey, QString::fromLatin1(entries[i].first)}, {kReasonKey, entries[i].second}});
    return QJsonDocument(QJsonObject{{kFailuresKey, list}}).toJson(QJsonDocument::Compact);
}

// Holds all that a write needs by value, so the writer thread does not read the maps that the
// owner goes on changing.
struct WriteJob {
    QString path;
    Entries added;
    QSet<QByteArray> removed;
    bool clearFile = false;
    bool deleteFile = false;
};

// On the writer's thread: the file as it is now, with this window's changes.
bool runWrite(const WriteJob &job)
{
    // False here means that no content was written, so a deletion is not counted in m_writes.
    if (job.deleteFile) {
        QFile::remove(job.path);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(job.path).absolutePath()))
        return false;
    // The lock spans reading and writing. Without it, two processes could both read the old file,
    // and the second to write would lose the first one's entries.
    QLockFile lock(job.path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        qCWarning(lcFailures) << "failed downloads not kept: their file stays locked";
        return false;
    }
    // Added digests are dropped from the old entries too, so each moves to the end with its new
    // reason and counts as newest.
    QSet<QByteArray> replaced = job.removed;
    for (const auto &entry : job.added)
        replaced.insert(entry.first);
    Entries entries;
    if (!job.clearFile) {
        for (auto &entry : readEntries(job.path))
            if (!replaced.contains(entry.first))
                entries.append(std::move(entry));
    }
    entries.append(job.added);
    // The newest are kept, as many as may be and always below what the
    // reader takes (a reason is bounded, so this holds at once).
    qsizetype from = std::max<qsizetype>(0, entries.size() - DownloadFailures::kMostKept);
    QByteArray bytes = serialise(entries, from);
    while (bytes.size() >= DownloadFailures::kReadLimit && from < entries.size()) {
        // Drops about a tenth of the remaining oldest entries per round, at least one: of 250
        // entries 25 go first, then 22 of the 225 left.
        from += std::max<qsizetype>(1, (entries.size() - from) / 10);
        bytes = serialise(entries, from);
    }
    // The content goes to a temporary file that replaces the old one on commit, so load(), which
    // takes no lock, does not meet a half-written file.
    QSaveFile file(job.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcFailures) << "failed downloads not kept for the next start";
        return false;
    }
    return true;
}
} // namespace

DownloadFailures &DownloadFailures::instance()
{
    // Never deleted, so it outlasts static destruction; pending writes are finished on aboutToQuit
    // instead.
    static DownloadFailures *failures = new DownloadFailures();
    return *failures;
}

DownloadFailures::DownloadFailures()
{
    // With one thread the jobs run in the order they were started, which signOut() relies on.
    m_writer.setMaxThreadCount(1);
    // What the service refused for the token may load with another one;
    // what was too large or too slow stays refused for the same account.
    connect(&MediaToken::instance(), &MediaToken::changed, this, &DownloadFailures::forgetTokenRefusals);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &DownloadFailures::waitForWrites);
}

QByteArray DownloadFailures::digestOf(const QString &address)
{
    return QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// True when the failure lies with the medium itself and is likely to come again. Other statuses,
// such as 500 or 503, may pass and give false.
bool DownloadFailures::describesMedium(int httpStatus, bool refused)
{
    if (refused)
        return true;
    switch (httpStatus) {
    case 404:
    case 410:
    case 413:
    case 415:
        return true;
    default:
        return false;
    }
}

std::optional<QString> DownloadFailures::reason(const QString &address) const
{
    const auto it = m_reasons.constFind(digestOf(address));
    if (it == m_reasons.constEnd())
        return std::nullopt;
    return *it;
}

// A failure goes to the file only when both flags are false. `forToken` ones last until the token
// changes, `forRun` ones stay in memory for this run. The reason is kept whole in memory and
// shortened for the file.
void DownloadFailures::remember(const QString &address, const QString &reason, bool forToken, bool forRun)
{
    if (address.isEmpty())
        return;
    const QByteArray digest = digestOf(address);
    m_reasons.insert(digest, reason);
    if (forToken)
        m_forToken.insert(digest);
    else
        m_forToken.remove(digest);
    // Any queued entry for this digest goes first, so that at most one is waiting, with the latest
    // reason.
    m_added.removeIf([&](const auto &entry) { return entry.first == digest; });
    if (!forToken && !forRun) {
        m_kept.insert(digest);
        m_removed.remove(digest);
        m_added.append({digest, reason.left(kMostReasonChars)});
        // A digest that was kept before and now fails for the token or the run only takes the
        // other branch, which removes it from the file.
        scheduleWrite();
    } else if (m_kept.remove(digest)) {
        // Now known for this run only.
        m_removed.insert(digest);
        scheduleWrite();
    }
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::forget(const QString &address)
{
    const QByteArray digest = digestOf(address);
    m_forToken.remove(digest);
    m_kept.remove(digest);
    m_added.removeIf([&](const auto &entry) { return entry.first == digest; });
    // Also when another window kept it: the person asked for it again.
    m_removed.insert(digest);
    scheduleWrite();
    if (!m_reasons.remove(digest))
        return;
    ++m_generation;
    Q_EMIT changed();
}

QString DownloadFailures::storePath(const QString &userId)
{
    const QString folder = LocalDb::accountFolder(userId);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("download_failures.json"));
}

void DownloadFailures::load()
{
    for (const auto &[digest, reason] : readEntries(storePath(m_account))) {
        // A reason already in memory wins over the one in the file.
        if (m_reasons.contains(digest))
            continue;
        m_reasons.insert(digest, reason);
        m_kept.insert(digest);
    }
}

void DownloadFailures::scheduleWrite()
{
    if (m_writeQueued)
        return;
    m_writeQueued = true;
    // Queued, so all changes made before control returns to the event loop share one write.
    QMetaObject::invokeMethod(this, &DownloadFailures::write, Qt::QueuedConnection);
}

void DownloadFailures::write()
{
    m_writeQueued = false;
    if (m_added.isEmpty() && m_removed.isEmpty() && !m_clearFile)
        return;
    WriteJob job;
    job.path = storePath(m_account);
    // The pending changes are taken out here, so later ones gather for the next job. Without a
    // path they are dropped, and the reasons live on in memory only.
    job.added = std::exchange(m_added, {});
    job.removed = std::exchange(m_removed, {});
    job.clearFile = std::exchange(m_clearFile, false);
    if (job.path.isEmpty())
        return;
    m_writer.start([this, job = std::move(job)] {
        if (runWrite(job))
            ++m_writes;
    });
}

void DownloadFailures::waitForWrites()
{
    // Hands over what still waits for the event loop, then blocks the calling thread until the
    // writer is idle. The queued call that may follow finds nothing to do.
    write();
    m_writer.waitForDone();
}

void DownloadFailures::forgetTokenRefusals()
{
    if (m_forToken.isEmpty())
        return;
    // The file needs no change, since remember() does not keep token refusals there.
    for (const QByteArray &digest : std::as_const(m_forToken))
        m_reasons.remove(digest);
    m_forToken.clear();
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::useAccount(const QString &userId)
{
    if (userId.isEmpty() || userId == m_account)
        return;
    // The last account's changes go to its own file, before this one's is read.
    waitForWrites();
    // Set only after the wait above, because write() derives the path from m_account.
    m_account = userId;
    m_forToken.clear();
    m_reasons.clear();
    m_kept.clear();
    m_added.clear();
    m_removed.clear();
    m_clearFile = false;
    load();
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::signOut()
{
    // Pending changes are discarded, so a write already queued finds nothing and does not create
    // the file again.
    m_added.clear();
    m_removed.clear();
    m_clearFile = false;
    if (const QString path = storePath(m_account); !m_account.isEmpty() && !path.isEmpty()) {
        WriteJob job;
        job.path = path;
        job.deleteFile = true;
        // After the writes handed over before: none of them brings it back.
        m_writer.start([job = std::move(job)] { runWrite(job); });
    }
    // Emptied before clear(), which would otherwise schedule a write for the account just signed
    // out.
    m_account.clear();
    clear();
}

void DownloadFailures::clear()
{
    m_forToken.clear();
    m_kept.clear();
    m_added.clear();
    m_removed.clear();
    if (!m_account.isEmpty()) {
        // The file is rewritten without its old entries; failures remembered before that write
        // runs are still added to it.
        m_clearFile = true;
        scheduleWrite();
    }
    if (m_reasons.isEmpty())
        return;
    m_reasons.clear();
    ++m_generation;
    Q_EMIT changed();
}

} // namespace nolu
