/*
 * Keeps chat holders in a hash by conversation id: of() fills it through the factory, find() only
 * looks, and reset(), which followSignIn() ties to the auth notifier, empties it along with the
 * drafts.
 */
#include "features/chat/state/ChatProviderFamily.h"

#include "core/di/Container.h"
#include "features/auth/state/AuthNotifier.h"

namespace nolu {

ChatProviderFamily::ChatProviderFamily(Factory factory, QObject *parent) : QObject(parent), m_factory(std::move(factory))
{
    if (!m_factory) {
        m_factory = [](const QString &conversationId) {
            // Read each time a holder is made, so a family that outlives a sign-in gives new
            // holders the current user.
            const auto user = currentUserProvider();
            return std::make_unique<ChatNotifier>(ChatServices::fromProviders(), conversationId,
                                                  user ? user->id : QString());
        };
    }
}

ChatProviderFamily::~ChatProviderFamily()
{
    for (ChatNotifier *holder : std::as_const(m_holders)) {
        holder->dispose();
        delete holder;
    }
}

ChatNotifier &ChatProviderFamily::of(const QString &conversationId)
{
    if (ChatNotifier *existing = m_holders.value(conversationId))
        return *existing;
    ChatNotifier *made = m_factory(conversationId).release();
    m_holders.insert(conversationId, made);
    return *made;
}

ChatNotifier *ChatProviderFamily::find(const QString &conversationId) const
{
    return m_holders.value(conversationId);
}

void ChatProviderFamily::reset()
{
    m_drafts.clear();
    // Emptied before the first dispose(), so a find() or of() reached from there meets no holder
    // being dropped and cannot alter the list being walked.
    const auto holders = std::exchange(m_holders, {});
    for (ChatNotifier *holder : holders) {
        holder->dispose();
        holder->deleteLater();
    }
    Q_EMIT holdersDropped();
}

void ChatProviderFamily::followSignIn(AuthNotifier &auth)
{
    // A repeated call with the same notifier adds no second connection.
    connect(&auth, &AuthNotifier::perUserStateReset, this, &ChatProviderFamily::reset, Qt::UniqueConnection);
}

ChatProviderFamily &chatProviderFamily()
{
    return Container::instance().resolve<ChatProviderFamily>([] {
        auto family = std::make_unique<ChatProviderFamily>();
        family->followSignIn(authProvider());
        return family;
    });
}

} // namespace nolu
