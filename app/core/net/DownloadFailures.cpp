#include "core/net/DownloadFailures.h"

#include "core/utils/MediaToken.h"

namespace nolu {

DownloadFailures &DownloadFailures::instance()
{
    static DownloadFailures *failures = new DownloadFailures();
    return *failures;
}

DownloadFailures::DownloadFailures()
{
    // Another token is another session: what failed may load now.
    connect(&MediaToken::instance(), &MediaToken::changed, this, &DownloadFailures::clear);
}

std::optional<QString> DownloadFailures::reason(const QString &address) const
{
    const auto it = m_reasons.constFind(address);
    if (it == m_reasons.constEnd())
        return std::nullopt;
    return *it;
}

void DownloadFailures::remember(const QString &address, const QString &reason)
{
    if (address.isEmpty())
        return;
    m_reasons.insert(address, reason);
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::forget(const QString &address)
{
    if (!m_reasons.remove(address))
        return;
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::clear()
{
    if (m_reasons.isEmpty())
        return;
    m_reasons.clear();
    ++m_generation;
    Q_EMIT changed();
}

} // namespace nolu
