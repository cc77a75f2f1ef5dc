#include "core/services/AccountSession.h"

#include "core/database/LocalDb.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/services/ContactNameService.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/TokenStorage.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccount, "nolu.account")

namespace nolu::account {

QCoro::Task<bool> enter(QString userId)
{
    const bool sameAccount = SettingsStore::account() == userId && LocalDb::initialized();
    if (!sameAccount) {
        ChatLockGate::instance().releaseAll();
        ChatLockService::instance().reset();
        ContactNameService::instance().forgetNames();
    }
    if (!SettingsStore::setAccount(userId))
        qCWarning(lcAccount) << "settings of an earlier version not moved to the account";
    const bool cached = sameAccount || co_await LocalDb::useAccount(userId);
    try {
        co_await ChatLockService::instance().init();
    } catch (const std::exception &e) {
        // The gate then shows and opens no chat until a load succeeds.
        qCWarning(lcAccount) << "lock lists not loaded:" << e.what();
    }
    co_return cached;
}

QString storedUserId()
{
    if (TokenStorage::memoryToken().isEmpty() && TokenStorage::memoryUserJson().isEmpty())
        return {};
    if (const QString id = TokenStorage::memoryUserUuid(); !id.isEmpty())
        return id;
    const QJsonObject profile = QJsonDocument::fromJson(TokenStorage::memoryUserJson().toUtf8()).object();
    for (const char *key : {"id", "uuid"}) {
        const QJsonValue v = profile.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    return {};
}

QCoro::Task<bool> enterStored()
{
    const QString userId = storedUserId();
    if (userId.isEmpty())
        co_return false;
    co_return co_await enter(userId);
}

void leave()
{
    ChatLockGate::instance().releaseAll();
    ChatLockService::instance().reset();
    ContactNameService::instance().forgetNames();
    SettingsStore::setAccount(QString());
    LocalDb::leaveAccount();
}

} // namespace nolu::account
