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

void DownloadFailures::remember(const QString &address, const QString &reason, bool forToken)
{
    if (address.isEmpty())
        return;
    m_reasons.insert(address, reason);
    if (forToken)
        m_forToken.insert(address);
    else
        m_forToken.remove(address);
    ++m_generation;
    Q_EMIT changed();
}

void DownloadFailures::forget(const QString &address)
{
    m_forToken.remove(address);
    if (!m_reasons.remove(address))
        return;
    ++m_generation;
    Q_EMIT changed();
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
    clear();
}

void DownloadFailures::clear()
{
    m_forToken.clear();
    if (m_reasons.isEmpty())
        return;
    m_reasons.clear();
    ++m_generation;
    Q_EMIT changed();
}

} // namespace nolu
