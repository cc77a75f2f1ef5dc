#include "features/profile/ui/MyQrCode.h"

#include "core/async/Async.h"
#include "core/services/invite/InviteService.h"
#include "core/ui/NoluToast.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/SharePlugin.h"
#include "features/contacts/ui/PeopleRules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace nolu {

QString MyQrCode::link(const QString &userId) const
{
    return people::chatLinkFor(userId);
}

void MyQrCode::copyLink(const QString &link)
{
    QGuiApplication::clipboard()->setText(link);
    NoluToast::show(snackBarHostProvider(), kCopied, 4000, NoluToast::Kind::Success);
}

QString MyQrCode::shareText(const QString &displayName, const QString &link)
{
    return QStringLiteral("Chat with ") + displayName + QStringLiteral(" on NOLU Messenger!\n") + link;
}

void MyQrCode::share(const QString &displayName, const QString &link)
{
    async::spawn(shareTask(displayName, link), "MyQrCode::share");
}

QCoro::Task<bool> MyQrCode::shareTask(QString displayName, QString link, engine::SharePlugin *share)
{
    QPointer<engine::SharePlugin> plugin =
        share ? share
              : engine::PluginRegistry::instance().get<engine::SharePlugin>(
                  QString::fromLatin1(engine::SharePlugin::kRegistrationName));
    const QString text = shareText(displayName, link);
    if (!plugin || !plugin->isAvailable()) {
        // Nothing to share through on this desktop: the text goes where a
        // person can paste it, and the notice says so.
        QGuiApplication::clipboard()->setText(text);
        NoluToast::success(snackBarHostProvider(), InviteService::kCopiedToast);
        co_return true;
    }
    const bool copies = plugin->copiesToClipboard();
    const bool shared = co_await plugin->shareText(text, kSubject);
    if (shared)
        NoluToast::success(snackBarHostProvider(), copies ? InviteService::kCopiedToast : kShared);
    else
        NoluToast::error(snackBarHostProvider(), kShareFailed);
    co_return shared;
}

} // namespace nolu
