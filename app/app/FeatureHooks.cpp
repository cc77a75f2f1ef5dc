// The core declares what it needs of the features (the sign-in state, the
// quick-reply sender, the photo viewer, the unsaved-number dialog, the call
// inbox and call service, the update check); the shell installs the features'
// forms here, once, when the module loads and before anything asks for them.

#include "core/router/AuthStatus.h"
#include "core/services/CallerMask.h"
#include "core/services/SignOutSteps.h"
#include "core/services/placeholders/CallStarter.h"
#include "core/services/placeholders/ShellServices.h"
#include "core/services/placeholders/UnsavedChatDialog.h"
#include "core/services/placeholders/UpdateCheck.h"
#include "core/ui/images/ImageSupport.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/auth/state/AuthNotifierStatus.h"
#include "features/calls/data/CallService.h"
#include "features/calls/data/CallShellPorts.h"
#include "features/calls/state/CallNotifier.h"
#include "core/services/FirebaseRtdbService.h"
#include "features/chat/data/ChatMessageSender.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/settings/data/update/UpdateService.h"
#include "features/chat/ui/unsaved/DirectUnsavedChatOpener.h"
#include "shared/ui/PhotoViewerScreen.h"

namespace nolu {

namespace {
// The people screens start calls through the call state holder.
class NotifierCallStarter : public CallStarter {
public:
    QString startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                        const std::optional<QString> &remoteAvatar, bool video,
                        const std::optional<QString> &conversationId) override
    {
        return callProvider().startCallUi(remoteUserId, remoteUserName,
                                          remoteAvatar ? QVariant(*remoteAvatar) : QVariant(), video,
                                          conversationId ? QVariant(*conversationId) : QVariant());
    }
    QString refusal() const override { return callProvider().service().refusal(); }
};

void installFeatureHooks()
{
    setAuthStatusFactory(
        []() -> std::unique_ptr<AuthStatus> { return std::make_unique<AuthNotifierStatus>(authProvider()); });
    // Quick replies leave through the one message sender, as plain text by their kind.
    static ChatMessageSender quickReplies;
    setQuickReplySender(&quickReplies);
    static RtdbCallInbox callInbox([]() -> FirebaseRtdbService & { return FirebaseRtdbService::instance(); },
                                   []() -> CallService & { return CallService::instance(); });
    static CallServiceShellPort callService([]() -> CallService & { return CallService::instance(); });
    setCallShellPorts(&callInbox, &callService);
    // A running call ends before the account goes: no microphone, camera or
    // listener carries on into the next account. Added first, so it runs
    // before "offline".
    SignOutSteps::instance().add(nullptr, QStringLiteral("end call"),
                                 []() -> QCoro::Task<> { co_await CallService::endForSignOut(); });
    static NotifierCallStarter callStarter;
    setCallStarter(&callStarter);
    ImageSupport::setPhotoOpener([](QObject *context, const QString &title, const QString &address,
                                    const QString &tag) { PhotoViewerScreen::show(context, title, address, tag); });
    setUpdateCheck(&UpdateService::instance());
    setUnsavedChatOpener([](QObject *context) { showDirectUnsavedChatDialog(context); });
    // A call names no chat of its own: the chat list knows the caller's.
    caller_mask::setChatOfCaller([](const QString &callerId) -> std::optional<QString> {
        for (const ConversationModel &c : conversationsProvider().state().conversations) {
            if (!c.isGroup() && c.otherUser && c.otherUser->id == callerId)
                return c.id;
        }
        return std::nullopt;
    });
}

const bool kInstalled = (installFeatureHooks(), true);
} // namespace

} // namespace nolu
