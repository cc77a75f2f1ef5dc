#include "core/net/DownloadFailures.h"

#include "core/database/LocalDb.h"
#include "core/utils/MediaToken.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcFailures, "nolu.media.failures")

namespace nolu {

DownloadFailures &DownloadFailures::instance()
{
    static DownloadFailures *failures = new DownloadFailures();
    return *failures;
}

DownloadFailures::DownloadFailures()
{
    // What the service refused for the token may load with another one;
    // what was too large or too slow stays refused for the same account.
    connect(&MediaToken::instance(), &MediaToken::changed, this, &DownloadFailures::forgetTokenRefusals);
}

std::optional<QString> DownloadFailures::reason(const QString &address) const
{
    const auto it = m_reasons.constFind(address);
    if (it == m_reasons.constEnd())
        return std::nullopt;
    return *it;
}

void DownloadFailures::remember(const QString &address, const QString &reason, bool forToken, bool forRun)
{
    if (address.isEmpty())
        return;
    m_reasons.insert(address, reason);
    const bool wasKept = m_order.removeOne(address);
    m_retried.remove(address);
    if (forToken)
        m_forToken.insert(address);
    else
        m_forToken.remove(address);
    if (!forToken && !forRun)
        m_order.append(address);
    else if (wasKept)
        m_retried.insert(address); // now known for this run only
    if (wasKept || (!forToken && !forRun))
        store();
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::forget(const QString &address)
{
    m_forToken.remove(address);
    m_retried.insert(address);
    if (!m_reasons.remove(address))
        return;
    if (m_order.removeOne(address))
        store();
    ++m_generation;
    Q_EMIT changed();
}

QString DownloadFailures::storePath(const QString &userId)
{
    const QString folder = LocalDb::accountFolder(userId);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("download_failures.json"));
}

namespace {
QList<std::pair<QString, QString>> readEntries(const QString &path)
{
    QList<std::pair<QString, QString>> out;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray entries =
        QJsonDocument::fromJson(file.read(4 * 1024 * 1024)).object().value(QLatin1String("failures")).toArray();
    for (const QJsonValue &entry : entries) {
        const QString address = entry[QLatin1String("address")].toString();
        if (!address.isEmpty())
            out.append({address, entry[QLatin1String("reason")].toString()});
    }
    return out;
}
} // namespace

void DownloadFailures::load()
{
    for (const auto &[address, reason] : readEntries(storePath(m_account))) {
        if (m_reasons.contains(address))
            continue;
        m_reasons.insert(address, reason);
        m_order.append(address);
    }
}

void DownloadFailures::store(bool keepOthers) const
{
    const QString path = storePath(m_account);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // Other windows of the account keep theirs in the same file: what they
    // added is kept, what this one was retried is not.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(1000)) {
        qCWarning(lcFailures) << "failed downloads not kept: their file stays locked";
        return;
    }
    QList<std::pair<QString, QString>> kept;
    if (keepOthers) {
        for (const auto &entry : readEntries(path))
            if (!m_reasons.contains(entry.first) && !m_retried.contains(entry.first))
                kept.append(entry);
    }
    for (const QString &address : m_order)
        kept.append({address, m_reasons.value(address)});
    QJsonArray entries;
    // The newest are kept when there are too many.
    for (qsizetype i = std::max<qsizetype>(0, kept.size() - kMostKept); i < kept.size(); ++i)
        entries.append(QJsonObject{{QStringLiteral("address"), kept[i].first}, {QStringLiteral("reason"), kept[i].second}});
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(QJsonObject{{QStringLiteral("failures"), entries}}).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        qCWarning(lcFailures) << "failed downloads not kept for the next start";
}

void DownloadFailures::forgetTokenRefusals()
{
    if (m_forToken.isEmpty())
        return;
    for (const QString &address : std::as_const(m_forToken))
        m_reasons.remove(address);
    m_forToken.clear();
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::useAccount(const QString &userId)
{
    if (userId.isEmpty() || userId == m_account)
        return;
    m_account = userId;
    m_forToken.clear();
    m_reasons.clear();
    m_order.clear();
    m_retried.clear();
    load();
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::signOut()
{
    if (!m_account.isEmpty()) {
        if (const QString path = storePath(m_account); !path.isEmpty())
            QFile::remove(path);
    }
    m_account.clear();
    clear();
}

void DownloadFailures::clear()
{
    m_forToken.clear();
    m_retried.clear();
    m_order.clear();
    store(false);
    if (m_reasons.isEmpty())
        return;
    m_reasons.clear();
    ++m_generation;
    Q_EMIT changed();
}

} // namespace nolu
