#pragma once

// Media downloads that failed for the signed-in account, by address, with
// the reason shown to the person. A failed address is not fetched again when
// its view is drawn again, nor after the same account signs in again, nor
// after a restart: they are kept in the account's folder. Only the person's
// Retry (forget), a sign-out (signOut), or a new token for a failure the
// service gave for the token (401, 403, kept for the run only) lets it be
// fetched once more.

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace nolu {

class DownloadFailures : public QObject {
    Q_OBJECT
public:
    static DownloadFailures &instance();

    std::optional<QString> reason(const QString &address) const;
    bool failed(const QString &address) const { return m_reasons.contains(address); }
    // `forToken`: the service refused the token, so another token may load it.
    // `forRun`: the network failed, not the medium (no answer, no
    // connection): not kept past this run.
    void remember(const QString &address, const QString &reason, bool forToken = false, bool forRun = false);
    // Whether a failed download says nothing about the medium itself.
    static bool networkFault(int httpStatus, bool refused) { return httpStatus == 0 && !refused; }
    // The account signed in now (empty: none): its remembered failures are
    // read from its folder; another account's are never used.
    void useAccount(const QString &userId);
    // The account signed out: what it remembered is forgotten, on disk too.
    void signOut();
    // Where the account's failures are kept (empty without an account).
    static QString storePath(const QString &userId);
    static constexpr int kMostKept = 2000;
    static bool refusedToken(int httpStatus) { return httpStatus == 401 || httpStatus == 403; }
    void forget(const QString &address);
    void clear();
    // Changes with every remember, forget and clear: bindings follow it.
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void changed();

private:
    DownloadFailures();
    void forgetTokenRefusals();
    void load();
    // Writes the kept failures; `keepOthers`: with those other windows added.
    void store(bool keepOthers = true) const;

    QHash<QString, QString> m_reasons;
    QSet<QString> m_forToken;
    QStringList m_order;     // the kept ones, oldest first
    QSet<QString> m_retried; // forgotten in this run: dropped from the file too
    QString m_account;
    quint64 m_generation = 0;
};

} // namespace nolu
