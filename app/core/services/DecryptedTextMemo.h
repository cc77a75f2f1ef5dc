#pragma once

// What a payload read back to, kept per key (a message id, a conversation id)
// and per payload: a page polled every few seconds brings the same payloads
// again, and a payload seen before is not decrypted again. The payload itself
// is not kept, only its length and a keyed digest. Entries that no recent read
// used go, so a text that left the chat (deleted, or no longer in the pages
// read) is not held here.

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace nolu {

class DecryptedTextMemo {
public:
    // Entries unused for this many reads go; beyond `maxChars` characters held
    // in all, the least recently used go first.
    static constexpr int kKeptReads = 3;
    static constexpr qsizetype kMaxChars = 24 * 1024 * 1024;

    explicit DecryptedTextMemo(qsizetype maxChars = kMaxChars);

    std::optional<QString> find(const QString &key, const QString &payload);
    void remember(const QString &key, const QString &payload, const QString &value);
    // find, and what a remember after it needs of the payload: its digest is
    // taken once, however large the payload.
    struct Lookup {
        std::optional<QString> value;
        size_t digest = 0;
        qsizetype payloadSize = 0;
    };
    Lookup lookup(const QString &key, const QString &payload);
    void remember(const QString &key, const Lookup &lookup, const QString &value);
    void forget(const QString &key);
    void clear();
    // One read of a page (or of a list) begins: entries no read of the last
    // kKeptReads used are dropped.
    void beginRead();

    qsizetype size() const { return m_entries.size(); }
    qsizetype heldChars() const { return m_heldChars; }

private:
    struct Entry {
        size_t digest = 0;
        qsizetype payloadSize = 0;
        QString value;
        quint64 usedRead = 0;
        quint64 usedTick = 0;
    };
    size_t digestOf(const QString &payload) const;
    void dropOver();

    QHash<QString, Entry> m_entries;
    qsizetype m_maxChars;
    qsizetype m_heldChars = 0;
    size_t m_seed;
    quint64 m_read = 0;
    quint64 m_tick = 0;
};

// The chat list's previews, one for the process; emptied when an account
// leaves, so nothing it read shows for the next one. The list is read on the
// thread pool: every use takes previewTextMemoLock().
DecryptedTextMemo &previewTextMemo();
QMutex &previewTextMemoLock();

} // namespace nolu
