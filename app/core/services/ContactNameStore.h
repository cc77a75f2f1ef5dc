#pragma once

// Where ContactNameService keeps names across runs: the local cache's
// "local_contact_names" box, keyed by a 10-digit number or a user id.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace nolu {

class ContactNameStore {
public:
    virtual ~ContactNameStore() = default;
    // The stored name, or none (also when the store is closed or failing).
    virtual std::optional<QString> getContactName(const QString &key) = 0;
    // Failures are dropped.
    virtual QCoro::Task<> saveContactName(QString key, QString name) = 0;
};

} // namespace nolu
