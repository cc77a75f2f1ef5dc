#pragma once

// The names under which the user knows people (from the address book), by
// phone number and by user id, answered at once from memory. The maps fill
// from the store as numbers are checked, and only grow.

#include "core/services/ContactNameStore.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace nolu {

class ContactNameService {
public:
    // The process-wide instance over the local cache.
    static ContactNameService &instance();

    explicit ContactNameService(std::unique_ptr<ContactNameStore> store);
    ~ContactNameService();
    ContactNameService(const ContactNameService &) = delete;
    ContactNameService &operator=(const ContactNameService &) = delete;

    // Marks the service ready; reads nothing.
    QCoro::Task<> init();
    bool isReady() const { return m_ready; }
    // Another account signed in (or none): the names in memory were the
    // previous one's.
    void forgetNames();

    // The known name for `userId` or `phone`, else `name`. An empty user id
    // means none.
    QString getName(const QString &name, const QString &userId, const std::optional<QString> &phone = std::nullopt);

    // Looks `phone` up (memory, then the stored number, then the stored user
    // id) and, when a name is known, keeps it in memory and in the store
    // under the number and the user id. Never throws.
    QCoro::Task<std::optional<QString>> checkAndSavePhoneContact(std::optional<QString> phone, QString userId);

    // Digits only; the last 10 when there are 10 or more.
    static QString normalize10Digit(const QString &phone);

    static constexpr int kMinDigits = 7;

private:
    std::unique_ptr<ContactNameStore> m_store;
    QHash<QString, QString> m_namesByPhone;
    QHash<QString, QString> m_namesByUserId;
    bool m_ready = false;
    bool m_loading = false;
};

} // namespace nolu
