#pragma once

// Media downloads that failed for the signed-in account, by address, with
// the reason shown to the person. A failed address is not fetched again when
// its view is drawn again, nor after the same account signs in again; only
// the person's Retry (forget), another account, or a new token for a failure
// the service gave for the token (401, 403) lets it be fetched once more.

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>

#include <optional>

namespace nolu {

class DownloadFailures : public QObject {
    Q_OBJECT
public:
    static DownloadFailures &instance();

    std::optional<QString> reason(const QString &address) const;
    bool failed(const QString &address) const { return m_reasons.contains(address); }
    // `forToken`: the service refused the token, so another token may load it.
    void remember(const QString &address, const QString &reason, bool forToken = false);
    // The account signed in now (empty: none); another one starts afresh.
    void useAccount(const QString &userId);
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

    QHash<QString, QString> m_reasons;
    QSet<QString> m_forToken;
    QString m_account;
    quint64 m_generation = 0;
};

} // namespace nolu
