#pragma once

// Media downloads that failed for the signed-in account, by address, with
// the reason shown to the person. A failed address is not fetched again when
// its view is drawn again, nor after the same account signs in again. Only a
// failure that describes the medium itself (too large, too slow, dripping,
// gone, of a type refused) is kept for the next start, in the account's
// folder; one of the network or of the server's state of the moment (no
// answer, 5xx, 408, 429) holds for this run only. The person's Retry
// (forget), a sign-out (signOut), or a new token for a failure the service
// gave for the token (401, 403, kept for the run only) lets it be fetched
// once more.
//
// The file holds a digest of each address, never the address, so its size
// has a bound whatever the addresses (they come from other people's
// messages and profiles) and stays below what its reader takes. It is
// written at most once per turn of the event loop, on a thread of its own
// (its lock is never waited for on the interface's thread), and each write
// applies only this window's own additions and removals to what the file
// holds then: another window's Retry is not undone by this one's next write.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <optional>
#include <utility>

namespace nolu {

class DownloadFailures : public QObject {
    Q_OBJECT
public:
    static DownloadFailures &instance();

    std::optional<QString> reason(const QString &address) const;
    bool failed(const QString &address) const { return m_reasons.contains(digestOf(address)); }
    // `forToken`: the service refused the token, so another token may load it.
    // `forRun`: the failure says nothing lasting about the medium (see
    // networkFault): not kept past this run.
    void remember(const QString &address, const QString &reason, bool forToken = false, bool forRun = false);
    // Whether a failed download describes the medium itself, so that it is
    // kept across runs: a refusal of ours (the size cap, the total time, the
    // lowest rate, the address guard) or the server saying the medium is gone
    // (404, 410), too large (413) or of a type it will not give (415).
    static bool describesMedium(int httpStatus, bool refused);
    // Whether a failed download says nothing lasting about the medium (no
    // answer, the server's state of the moment: 5xx, 408, 429, ...).
    static bool networkFault(int httpStatus, bool refused) { return !describesMedium(httpStatus, refused); }
    // The account signed in now (empty: none): its remembered failures are
    // read from its folder; another account's are never used.
    void useAccount(const QString &userId);
    // The account signed out: what it remembered is forgotten, on disk too.
    void signOut();
    // Where the account's failures are kept (empty without an account).
    static QString storePath(const QString &userId);
    static constexpr int kMostKept = 2000;
    // What the reader takes of the file; what is written stays below it.
    static constexpr qint64 kReadLimit = 4 * 1024 * 1024;
    // A reason is kept to this many characters (a server's words are in it).
    static constexpr int kMostReasonChars = 200;
    static bool refusedToken(int httpStatus) { return httpStatus == 401 || httpStatus == 403; }
    void forget(const QString &address);
    void clear();
    // Changes with every remember, forget and clear: bindings follow it.
    quint64 generation() const { return m_generation; }

    // Writes what is pending now and waits until every write handed to the
    // writer is done (before the process ends; tests).
    void waitForWrites();
    // How many times the file was written (tests).
    quint64 writesDone() const { return m_writes.load(); }
    // The digest the file holds for an address.
    static QByteArray digestOf(const QString &address);

Q_SIGNALS:
    void changed();

private:
    DownloadFailures();
    void forgetTokenRefusals();
    void load();
    // Writes the changes made since the last write, once this turn of the
    // event loop is over.
    void scheduleWrite();
    void write();

    QHash<QByteArray, QString> m_reasons; // by digest, this run's and the kept ones
    QSet<QByteArray> m_forToken;
    QSet<QByteArray> m_kept; // in the file as far as this window knows
    // Not written yet: kept failures added (oldest first), removed, and
    // whether the file is emptied first.
    QList<std::pair<QByteArray, QString>> m_added;
    QSet<QByteArray> m_removed;
    bool m_clearFile = false;
    bool m_writeQueued = false;
    QString m_account;
    quint64 m_generation = 0;
    QThreadPool m_writer; // one thread: writes happen in the order they were made
    std::atomic<quint64> m_writes{0};
};

} // namespace nolu
