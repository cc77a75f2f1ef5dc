#pragma once

// Media downloads that failed in this session, by address, with the reason
// shown to the person. A failed address is not fetched again when its view
// is drawn again; only the person's Retry (forget) or a new session (the
// token changes) lets it be fetched once more.

#include <QHash>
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
    void remember(const QString &address, const QString &reason);
    void forget(const QString &address);
    void clear();
    // Changes with every remember, forget and clear: bindings follow it.
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void changed();

private:
    DownloadFailures();
    QHash<QString, QString> m_reasons;
    quint64 m_generation = 0;
};

} // namespace nolu
