#include "core/services/invite/InviteService.h"

#include "core/config/AppConfig.h"
#include "core/storage/TokenStorage.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/SharePlugin.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcInvite, "nolu.invite")

namespace nolu {

QString InviteService::chatLink()
{
    const QUrl api(AppConfig::current().apiOrigin);
    QString host = api.host();
    if (api.port() != -1)
        host += QLatin1Char(':') + QString::number(api.port());
    const QString base = QStringLiteral("https://") + host;
    const QString userId = TokenStorage::memoryUserUuid();
    if (userId.isEmpty())
        return base;
    return base + QStringLiteral("/chat?to=") + QString::fromLatin1(QUrl::toPercentEncoding(userId));
}

QString InviteService::greeting(const std::optional<QString> &recipientName)
{
    const QString name = recipientName.value_or(QString()).trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("friend"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Hey!");
    return QStringLiteral("Hey ") + name + QLatin1Char('!');
}

QString InviteService::buildInviteMessage(const std::optional<QString> &recipientName)
{
    return greeting(recipientName) + kSentence + chatLink();
}

QCoro::Task<bool> InviteService::inviteViaSms(std::optional<QString>, std::optional<QString> recipientName,
                                              engine::SharePlugin *share)
{
    try {
        const QString text = buildInviteMessage(recipientName);
        QPointer<engine::SharePlugin> plugin =
            share ? share
                  : engine::PluginRegistry::instance().get<engine::SharePlugin>(
                        QString::fromLatin1(engine::SharePlugin::kRegistrationName));
        if (!plugin)
            throw std::runtime_error("no share sheet");
        if (!plugin->isAvailable())
            co_return false;
        const bool shared = co_await plugin->shareText(text, kSubject);
        co_return shared;
    } catch (const std::exception &e) {
        qCDebug(lcInvite).noquote() << QStringLiteral("[InviteService] Share fallback failed: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

} // namespace nolu
