#include "features/chat/ui/unsaved/ConnectDeps.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/services/ContactNameService.h"
#include "core/services/invite/InviteService.h"
#include "features/chat/ui/qr/QrCodeReader.h"
#include "features/chat/ui/qr/QrPayloadParser.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/conversations/state/SavedMessages.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace nolu {

ConnectDeps ConnectDeps::system()
{
    ConnectDeps d;
    d.api = []() -> ApiClient & { return apiClientProvider(); };
    d.createOrGetPrivate = [](QString userId) { return conversationsProvider().createOrGetPrivate(std::move(userId)); };
    d.contactName = [](QString name, QString userId, std::optional<QString> phone) {
        return ContactNameService::instance().getName(name, userId, phone);
    };
    d.push = [](QString path, QVariantMap extras) {
        async::spawn(routerProvider().push(path, extras), "Connect.openChat");
    };
    d.replace = [](QString path, QVariantMap extras) { routerProvider().replace(path, extras); };
    d.closeScreen = [] {
        Router &router = routerProvider();
        if (router.canPop())
            router.popPage();
        else
            router.go(QStringLiteral("/home"));
    };
    d.invite = [](QString phone) { return InviteService::invite(phone); };
    d.openExternally = [](QUrl address) { return QDesktopServices::openUrl(address); };
    d.copyText = [](QString text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    d.choosePicture = [] { return choosePictureFile(); };
    d.readCodes = [](QString path) { return QrCodeReader::readFile(path); };
    d.apiHost = [] { return QrPayloadParser::configuredApiHost(); };
    d.ownUserId = [] {
        const auto user = currentUserProvider();
        return user ? user->id : TokenStorage::memoryUserUuid();
    };
    d.findSavedMessages = []() -> QCoro::Task<std::optional<QString>> {
        ConversationsNotifier &conversations = conversationsProvider();
        const ConversationsState &state = conversations.state();
        const auto user = currentUserProvider();
        return SavedMessages::find(state.hasData() ? state.conversations : QList<ConversationModel>(), conversations,
                                   user ? user->id : TokenStorage::memoryUserUuid());
    };
    return d;
}

ConnectDeps &ConnectDeps::current()
{
    static ConnectDeps deps = system();
    return deps;
}

} // namespace nolu
