/*
 * Links a person to the conversation list, the router and the call starter; navigation is spawned
 * rather than awaited, so pushChat and startCall do not wait for the pushed page.
 */
#include "features/contacts/ui/PeopleActions.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/services/placeholders/CallStarter.h"
#include "core/ui/NoluToast.h"
#include "features/conversations/state/ConversationsNotifier.h"

namespace nolu::people {

QCoro::Task<std::optional<QString>> privateConversationWith(QString userId)
{
    const auto conversation = co_await conversationsProvider().createOrGetPrivate(std::move(userId));
    // An empty id counts as no conversation, so callers get either nullopt or an id that can go
    // into a route.
    if (!conversation || conversation->id.isEmpty())
        co_return std::nullopt;
    co_return std::optional<QString>(conversation->id);
}

void pushChat(const QString &conversationId, const QVariantMap &extras)
{
    async::spawn(routerProvider().push(Routes::chatPath(conversationId), extras), "people.pushChat");
}

bool startCall(const UserModel &user, bool video, const std::optional<QString> &conversationId)
{
    const QString callId =
        callStarterProvider().startCallUi(user.id, user.displayName, user.profilePhoto, video, conversationId);
    // An empty call id means the call did not start; the port's refusal text is then shown, or the
    // general notice if it is empty.
    if (callId.isEmpty()) {
        const QString why = callStarterProvider().refusal();
        NoluToast::warning(snackBarHostProvider(), why.isEmpty() ? kCallsUnavailable : why);
        return false;
    }
    async::spawn(routerProvider().push(Routes::callPath(callId)), "people.startCall");
    return true;
}

} // namespace nolu::people
