/*
 * Keeps decrypted texts by key, each valid for one payload, recognised by its length and seeded
 * digest. lookup hands back the digest it took, so a remember after a miss need not hash the
 * payload again. Two clocks age the entries: m_read counts reads for beginRead, m_tick orders
 * single uses for dropOver. m_heldChars must follow each insert and erase.
 */
#include "core/services/DecryptedTextMemo.h"

#include <QRandomGenerator>

namespace nolu {

DecryptedTextMemo::DecryptedTextMemo(qsizetype maxChars)
    : m_maxChars(maxChars), m_seed(size_t(QRandomGenerator::system()->generate64()))
{
}

size_t DecryptedTextMemo::digestOf(const QString &payload) const
{
    // Keyed by a secret seed: a peer cannot make two payloads meet here.
    return qHash(QStringView(payload), m_seed);
}

std::optional<QString> DecryptedTextMemo::find(const QString &key, const QString &payload)
{
    return lookup(key, payload).value;
}

DecryptedTextMemo::Lookup DecryptedTextMemo::lookup(const QString &key, const QString &payload)
{
    Lookup out{std::nullopt, digestOf(payload), payload.size()};
    const auto it = m_entries.find(key);
    // A changed payload counts as a miss; the old entry stays until remember replaces it or it
    // ages out.
    if (it == m_entries.end() || it->payloadSize != out.payloadSize || it->digest != out.digest)
        return out;
    it->usedRead = m_read;
    it->usedTick = ++m_tick;
    out.value = it->value;
    return out;
}

void DecryptedTextMemo::remember(const QString &key, const QString &payload, const QString &value)
{
    remember(key, Lookup{std::nullopt, digestOf(payload), payload.size()}, value);
}

void DecryptedTextMemo::remember(const QString &key, const Lookup &lookup, const QString &value)
{
    // Takes the old value's length off m_heldChars first; a plain overwrite would count both
    // texts.
    forget(key);
    m_entries.insert(key, Entry{lookup.digest, lookup.payloadSize, value, m_read, ++m_tick});
    m_heldChars += value.size();
    dropOver();
}

void DecryptedTextMemo::forget(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    m_heldChars -= it->value.size();
    m_entries.erase(it);
}

void DecryptedTextMemo::clear()
{
    m_entries.clear();
    m_heldChars = 0;
}

DecryptedTextMemo &previewTextMemo()
{
    static DecryptedTextMemo memo;
    return memo;
}

QMutex &previewTextMemoLock()
{
    static QMutex lock;
    return lock;
}

void DecryptedTextMemo::beginRead()
{
    ++m_read;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry last used in read 5 survives reads 6, 7 and 8 and goes at read 9, where 9 - 5
        // exceeds 3.
        if (m_read - it->usedRead > quint64(kKeptReads)) {
            m_heldChars -= it->value.size();
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void DecryptedTextMemo::dropOver()
{
    // The newest entry stays even when it alone is over the budget.
    while (m_heldChars > m_maxChars && m_entries.size() > 1) {
        // A linear search for the smallest tick, run only while over the budget.
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->usedTick < oldest->usedTick)
                oldest = it;
        m_heldChars -= oldest->value.size();
        m_entries.erase(oldest);
    }
}

} // namespace nolu
