/*
 * Supplies the bearer token through two replaceable readers, one immediate and one awaited, and
 * signals when the token or its sources change.
 */
#include "core/utils/MediaToken.h"

#include "core/storage/TokenStorage.h"

namespace nolu {

MediaToken &MediaToken::instance()
{
    // Built on first use and never deleted, so the connection to TokenMemory is made once.
    static MediaToken *token = [] {
        auto *t = new MediaToken();
        t->m_memory = [] { return TokenStorage::memoryToken(); };
        t->m_stored = []() -> QCoro::Task<QString> { co_return co_await tokenStorageProvider().getToken(); };
        QObject::connect(&TokenMemory::instance(), &TokenMemory::tokenChanged, t, &MediaToken::notifyChanged);
        return t;
    }();
    return *token;
}

void MediaToken::setSources(MemoryReader memory, StoredReader stored)
{
    m_memory = std::move(memory);
    m_stored = std::move(stored);
    notifyChanged();
}

QString MediaToken::memory() const
{
    return m_memory ? m_memory() : QString();
}

QCoro::Task<QString> MediaToken::read() const
{
    // With no stored reader set, the memory copy answers instead.
    if (m_stored)
        co_return co_await m_stored();
    co_return memory();
}

void MediaToken::notifyChanged()
{
    // Raised before the signal, so slots calling generation() see the new number.
    ++m_generation;
    Q_EMIT changed();
}

} // namespace nolu
