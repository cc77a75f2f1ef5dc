#include "core/services/invite/InviteService.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/storage/TokenStorage.h"
#include "core/ui/NoluToast.h"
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
    return chatLinkFor(TokenStorage::memoryUserUuid());
}

QString InviteService::chatLinkFor(const QString &userId)
{
    const QString base = AppConfig::current().chatLinkBase();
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

QCoro::Task<InviteOutcome> InviteService::shareInvite(std::optional<QString>, std::optional<QString> recipientName,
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
            co_return InviteOutcome::NotShared;
        const bool copies = plugin->copiesToClipboard();
        const bool shared = co_await plugin->shareText(text, kSubject);
        if (!shared)
            co_return InviteOutcome::NotShared;
        co_return copies ? InviteOutcome::Copied : InviteOutcome::Shared;
    } catch (const std::exception &e) {
        qCDebug(lcInvite).noquote() << QStringLiteral("[InviteService] Share fallback failed: ") + QString::fromUtf8(e.what());
    }
    co_return InviteOutcome::NotShared;
}

QCoro::Task<bool> InviteService::inviteViaSms(std::optional<QString> phoneNumber, std::optional<QString> recipientName,
                                              engine::SharePlugin *share)
{
    const InviteOutcome outcome = co_await shareInvite(std::move(phoneNumber), std::move(recipientName), share);
    co_return outcome != InviteOutcome::NotShared;
}

QCoro::Task<bool> InviteService::invite(std::optional<QString> phoneNumber, std::optional<QString> recipientName,
                                        SnackBarHost *host, engine::SharePlugin *share)
{
    const InviteOutcome outcome = co_await shareInvite(std::move(phoneNumber), std::move(recipientName), share);
    if (outcome == InviteOutcome::Copied)
        NoluToast::success(host ? *host : snackBarHostProvider(), kCopiedToast);
    co_return outcome != InviteOutcome::NotShared;
}

void InviteActions::invite(const QString &phoneNumber, const QString &recipientName)
{
    auto optional = [](const QString &v) { return v.isEmpty() ? std::nullopt : std::optional<QString>(v); };
    QPointer<InviteActions> self(this);
    async::spawn(
        [](QPointer<InviteActions> self, std::optional<QString> phone,
           std::optional<QString> name) -> QCoro::Task<> {
            const bool shared = co_await InviteService::invite(std::move(phone), std::move(name));
            if (self)
                Q_EMIT self->finished(shared);
        }(self, optional(phoneNumber), optional(recipientName)),
        "InviteActions::invite");
}

} // namespace nolu
