#include "core/storage/StorageProblems.h"

#include <QDir>

namespace nolu {

StorageProblems &StorageProblems::instance()
{
    static StorageProblems problems;
    return problems;
}

void StorageProblems::report(Kind kind, const QString &path)
{
    if (m_paths.contains(kind) && m_paths.value(kind) == path)
        return;
    m_paths.insert(kind, path);
    Q_EMIT changed();
}

void StorageProblems::clear(Kind kind)
{
    if (m_paths.remove(kind) > 0)
        Q_EMIT changed();
}

QString StorageProblems::notice() const
{
    QStringList lines;
    if (has(Kind::Settings))
        lines << QStringLiteral("The settings file could not be read: ") + QDir::toNativeSeparators(path(Kind::Settings));
    if (has(Kind::BoxCache))
        lines << QStringLiteral("The chat cache could not be read: ") + QDir::toNativeSeparators(path(Kind::BoxCache));
    if (has(Kind::BoxCacheInUse))
        lines << QStringLiteral("The chat cache is in use by another window: ")
                     + QDir::toNativeSeparators(path(Kind::BoxCacheInUse));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<bool> StorageProblems::startFresh()
{
    if (!m_freshStart)
        co_return false;
    auto handler = m_freshStart;
    co_return co_await handler();
}

void StorageProblems::resetForTests()
{
    m_paths.clear();
    m_freshStart = {};
    Q_EMIT changed();
}

} // namespace nolu
