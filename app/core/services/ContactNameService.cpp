/*
 * Finds the name under which the user knows a person, from two in-memory hashes: one keyed by
 * normalized phone number, one by user id. checkAndSavePhoneContact fills them from the store and
 * writes a found name back under both keys; getName looks in memory alone and falls back to the
 * name it was given. Both pass numbers through normalize10Digit, so different spellings of one
 * number meet at one key. Nothing here locks the hashes, so calls from several threads must not
 * overlap.
 */
#include "core/services/ContactNameService.h"

#include "core/database/LocalDb.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcContactNames, "nolu.contactnames")

namespace nolu {

namespace {
// The local cache's "local_contact_names" box.
class LocalDbStore : public ContactNameStore {
public:
    std::optional<QString> getContactName(const QString &key) override { return LocalDb::getContactName(key); }
    QCoro::Task<> saveContactName(QString key, QString name) override
    {
        co_await LocalDb::saveContactName(std::move(key), std::move(name));
    }
};

std::unique_ptr<ContactNameStore> makeDefaultStore()
{
    return std::make_unique<LocalDbStore>();
}
} // namespace

ContactNameService &ContactNameService::instance()
{
    static ContactNameService service(makeDefaultStore());
    return service;
}

ContactNameService::ContactNameService(std::unique_ptr<ContactNameStore> store) : m_store(std::move(store)) {}

ContactNameService::~ContactNameService() = default;

QCoro::Task<> ContactNameService::init()
{
    if (m_ready || m_loading)
        co_return;
    m_loading = true;
    m_loading = false;
    m_ready = true;
}

void ContactNameService::forgetNames()
{
    m_namesByPhone.clear();
    m_namesByUserId.clear();
}

// "+1 (555) 010-4477" gives the 11 digits 15550104477 and so the key 5550104477: the country code
// falls away. Digits of other scripts are skipped like punctuation.
QString ContactNameService::normalize10Digit(const QString &phone)
{
    QString digits;
    digits.reserve(phone.size());
    for (const QChar c : phone) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits.size() >= 10 ? digits.right(10) : digits;
}

QString ContactNameService::getName(const QString &name, const QString &userId, const std::optional<QString> &phone)
{
    if (!userId.isEmpty()) {
        const auto it = m_namesByUserId.constFind(userId);
        if (it != m_namesByUserId.constEnd())
            return *it;
    }
    if (!phone || phone->isEmpty())
        return name;
    const QString number = normalize10Digit(*phone);
    if (number.size() < kMinDigits)
        return name;
    const auto it = m_namesByPhone.constFind(number);
    if (it == m_namesByPhone.constEnd())
        return name;
    // Copies the name over to the user id, so that a later call without a phone number finds it
    // too.
    if (!userId.isEmpty())
        m_namesByUserId.insert(userId, *it);
    return *it;
}

// The arguments are taken by value because they must outlive the suspensions at the saves below.
QCoro::Task<std::optional<QString>> ContactNameService::checkAndSavePhoneContact(std::optional<QString> phone,
                                                                                 QString userId)
{
    if (!phone || phone->isEmpty())
        co_return std::nullopt;
    const QString number = normalize10Digit(*phone);
    if (number.size() < kMinDigits)
        co_return std::nullopt;

    std::optional<QString> name;
    if (const auto it = m_namesByPhone.constFind(number); it != m_namesByPhone.constEnd())
        name = *it;
    try {
        if (!name)
            name = m_store->getContactName(number);
        if (!name && !userId.isEmpty())
            name = m_store->getContactName(userId);
    } catch (const std::exception &e) {
        qCDebug(lcContactNames) << "contact name lookup failed:" << e.what();
        name.reset();
    }
    if (!name || name->isEmpty())
        co_return std::nullopt;

    const QString found = *name;
    // Memory is filled before the first suspension, so getName already answers while the saves
    // run, and a failed save does not lose the name for this run.
    m_namesByPhone.insert(number, found);
    try {
        if (!userId.isEmpty()) {
            m_namesByUserId.insert(userId, found);
            co_await m_store->saveContactName(userId, found);
        }
        // Shares one try with the save above: if that one throws, this one is skipped, and the
        // name is still returned.
        co_await m_store->saveContactName(number, found);
    } catch (const std::exception &e) {
        qCDebug(lcContactNames) << "contact name not stored:" << e.what();
    }
    co_return found;
}

} // namespace nolu
