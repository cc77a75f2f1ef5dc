#pragma once

// Where the secret store's own key can be kept outside the data folder (the
// Secret Service on Linux). Calls may block on the session bus; callers keep
// them off the UI thread or make them once.

#include <QByteArray>
#include <QString>

namespace nolu {

struct KeyVaultAnswer {
    enum class Status {
        Found,       // `key` holds the key
        Missing,     // the vault answered: no key stored
        Locked,      // a key (or the collection) exists but is locked
        Unavailable, // nothing answers
        Failed,      // the vault answered with an error
    };
    Status status = Status::Unavailable;
    QByteArray key;
    QString error; // why, for the log; never key bytes

    bool answered() const { return status == Status::Found || status == Status::Missing; }
};

class KeyVault {
public:
    virtual ~KeyVault() = default;
    virtual KeyVaultAnswer lookup() = 0;
    // Found when stored; any other status when not.
    virtual KeyVaultAnswer store(const QByteArray &key) = 0;
    // Where the key goes, for log lines.
    virtual QString describe() const = 0;
};

} // namespace nolu
