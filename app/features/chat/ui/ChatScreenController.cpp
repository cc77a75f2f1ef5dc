/*
 * Takes a conversation screen from its parameters through the lock check to a running ChatSession,
 * and derives the app bar's texts and the reading state from both. start() decides whether the
 * chat is open; a locked one goes through requestUnlock() and unlockFlow(), by prompt or PIN, and
 * each attempt ends in finishUnlock(), which starts the session on success. endChatSession()
 * undoes the session when the gate shuts or the group is left. The coroutines may resume after the
 * screen has gone, so they check a QPointer to the controller before they touch its members again.
 */
#include "features/chat/ui/ChatScreenController.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/async/Async.h"
#include "core/platform/AppLifecycle.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/services/ContactNameService.h"
#include "core/services/EventPollingService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/utils/JsonRead.h"
#include "core/utils/MediaUrl.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/chat/state/ChatProviderFamily.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QJsonObject>
#include <QTimer>

#include <utility>

namespace nolu {

namespace {
const QString kSavedMessages = QStringLiteral("Saved Messages");

// A reference to one static, built at first use, so that setServicesForTesting() changes what
// later constructors read.
std::optional<ChatScreenServices> &testServices()
{
    static std::optional<ChatScreenServices> services;
    return services;
}
} // namespace

ChatScreenServices ChatScreenServices::fromProviders()
{
    ChatScreenServices s;
    s.lock = &ChatLockService::instance();
    s.gate = &ChatLockGate::instance();
    s.notifications = &NotificationService::instance();
    s.events = &EventPollingService::instance();
    s.names = &ContactNameService::instance();
    s.api = &apiClientProvider();
    s.family = &chatProviderFamily();
    s.router = &routerProvider();
    // Asked anew at each call, so a change of account is seen without building the services again;
    // empty when nobody is signed in.
    s.currentUserId = [] {
        const auto user = currentUserProvider();
        return user ? user->id : QString();
    };
    s.lifecycle = &appLifecycleProvider();
    s.conversations = &conversationsProvider();
    return s;
}

// Reaches only controllers made afterwards, since each keeps its own copy of the services. Passing
// nullopt brings back the application's.
void ChatScreenController::setServicesForTesting(std::optional<ChatScreenServices> services)
{
    testServices() = std::move(services);
}

ChatScreenController::ChatScreenController(QObject *parent)
    : ChatScreenController(testServices() ? *testServices() : ChatScreenServices::fromProviders(), parent)
{
}

ChatScreenController::ChatScreenController(ChatScreenServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // The title, subtitle and avatar are computed from the parameters, so a change of any
    // parameter must refresh the bar as well.
    connect(this, &ChatScreenController::paramsChanged, this, &ChatScreenController::barChanged);
    if (m_services.conversations) {
        connect(this, &ChatScreenController::paramsChanged, this, &ChatScreenController::followList);
        connect(m_services.conversations, &ConversationsNotifier::stateChanged, this,
                &ChatScreenController::followList);
    }
    if (m_services.lifecycle)
        connect(m_services.lifecycle, &AppLifecycle::stateChanged, this, &ChatScreenController::updateReading);
    // With a lock but no gate, the controller owns a gate and m_services.gate points into it, so
    // m_ownGate must live as long as the services are used. With neither, no chat counts as
    // locked.
    if (!m_services.gate && m_services.lock) {
        m_ownGate = std::make_unique<ChatLockGate>(*m_services.lock);
        m_services.gate = m_ownGate.get();
    }
    if (m_services.gate) {
        connect(m_services.gate, &ChatLockGate::changed, this, &ChatScreenController::onGateChanged);
        connect(m_services.gate, &ChatLockGate::pinStateChanged, this, &ChatScreenController::pinStateChanged);
    }
}

bool ChatScreenController::checkingPin() const
{
    return m_services.gate && m_services.gate->checkingPin();
}

QString ChatScreenController::pinWait() const
{
    return m_services.gate ? m_services.gate->pinWait() : QString();
}

void ChatScreenController::onGateChanged()
{
    // A chat locked while it shows (from its row beside it, or elsewhere)
    // leaves for the unlock page at once.
    if (!m_started || !m_unlocked || !m_services.gate || m_services.gate->mayReach(m_conversationId))
        return;
    // The session goes before gateChanged is sent, so whoever reacts to the signal finds the chat
    // locked and no messages behind it. Setting m_unlocked to false also makes further gate
    // changes return early until the next unlock.
    endChatSession();
    m_isLockedChat = true;
    m_unlocked = false;
    Q_EMIT gateChanged();
}

// Undoes startChatSession() and runSession(). The reading and open-conversation marks are shared
// between screens, so each is cleared only while it still names this chat; another chat may have
// taken it over.
void ChatScreenController::endChatSession()
{
    if (m_reading && m_services.conversations
        && m_services.conversations->readingConversation() == m_conversationId)
        m_services.conversations->setReadingConversation(QString());
    m_reading = false;
    if (m_sessionStarted && m_services.notifications
        && m_services.notifications->openConversationId() == m_conversationId)
        m_services.notifications->setOpenConversationId(QString());
    // Lets startChatSession() run again after a new unlock, and makes a runSession() still waiting
    // in the event loop give up.
    m_sessionStarted = false;
    if (m_session) {
        // The rows let go of the session's messages before the session is dropped, so they never
        // show a model that is about to be deleted.
        m_rows.setSourceModel(nullptr);
        ChatSession *session = m_session;
        // Cleared before the signal, so bindings read null and not the old session. The deletion
        // is left to the event loop because this may run inside a call that came from the session.
        m_session = nullptr;
        Q_EMIT sessionChanged();
        session->deleteLater();
    }
    closeSearch();
    Q_EMIT readingChanged();
    Q_EMIT barChanged();
}

// Clears the shared marks by the same rule as endChatSession(), but sends no signals, as nobody
// should read a controller that is being destroyed.
ChatScreenController::~ChatScreenController()
{
    // The chat lives as long as its screen: nothing is read, and its
    // notifications show again, once the screen has gone.
    if (m_reading && m_services.conversations
        && m_services.conversations->readingConversation() == m_conversationId)
        m_services.conversations->setReadingConversation(QString());
    if (m_sessionStarted && m_services.notifications
        && m_services.notifications->openConversationId() == m_conversationId)
        m_services.notifications->setOpenConversationId(QString());
    // The unlock lasts while the chat is shown.
    if (m_services.gate && m_isLockedChat)
        m_services.gate->release(m_conversationId);
}

bool ChatScreenController::windowActive() const
{
    return !m_services.lifecycle || m_services.lifecycle->state() == AppLifecycleState::Resumed;
}

void ChatScreenController::setShown(bool on)
{
    if (on == m_onScreen)
        return;
    m_onScreen = on;
    // The exchange clears the flag, so a postponed request is made once. It runs from the event
    // loop, after this call has finished, and requestUnlock() checks again whether the chat is
    // still locked and on screen.
    if (on && std::exchange(m_unlockOnShow, false))
        QTimer::singleShot(0, this, &ChatScreenController::requestUnlock);
    if (m_sessionStarted && m_services.notifications) {
        // Notifications of this chat are held back only while it shows.
        if (on)
            m_services.notifications->setOpenConversationId(m_conversationId);
        else if (m_services.notifications->openConversationId() == m_conversationId)
            m_services.notifications->setOpenConversationId(QString());
    }
    updateReading();
    // Sent even when the reading state stayed the same, because the shown property notifies
    // through this signal too.
    Q_EMIT readingChanged();
}

// Must be called whenever one of its inputs changes: the session, the visibility or the window's
// state. The early return keeps the session and the list from being told the same thing twice.
void ChatScreenController::updateReading()
{
    const bool reading = m_session && m_session->active() && m_onScreen && windowActive();
    if (reading == m_reading)
        return;
    m_reading = reading;
    if (m_session)
        m_session->setReading(reading);
    if (m_services.conversations) {
        // Starting to read takes the mark over from any other chat, while stopping clears only its
        // own. If chat B took the mark from chat A, A's later stop finds "B" there and leaves it.
        if (reading)
            m_services.conversations->setReadingConversation(m_conversationId);
        else if (m_services.conversations->readingConversation() == m_conversationId)
            m_services.conversations->setReadingConversation(QString());
    }
    Q_EMIT readingChanged();
}

bool ChatScreenController::isOwnChat(bool isSavedMessages, const QString &name, const QString &otherUserId,
                                     const QString &currentUserId)
{
    if (isSavedMessages)
        return true;
    // The name alone is not enough: a peer may call themselves "... (You)".
    const bool ownByName = name == kSavedMessages || name.contains(QLatin1String("(You)"));
    // With current user "3", a chat named "Ann (You)" is one's own when the other user is "3" or
    // empty, but not when it is "7". If the current user is unknown, only an empty other user
    // passes.
    const bool noOtherUser = otherUserId.isEmpty() || (!currentUserId.isEmpty() && otherUserId == currentUserId);
    return ownByName && noOtherUser;
}

QString ChatScreenController::currentUserId() const
{
    return m_services.currentUserId ? m_services.currentUserId() : QString();
}

bool ChatScreenController::ownChat() const
{
    return isOwnChat(m_isSavedMessages, m_name, m_otherUserId, currentUserId());
}

// Presence belongs to one other person, so groups and the own chat never show as online, even if
// the session reports it.
bool ChatScreenController::online() const
{
    return m_session && m_session->otherUserOnline() && !ownChat() && !m_isGroup;
}

// The own-chat text wins over everything. Groups skip the contact names, which are looked up by
// the other user's id, and use the list's name once there is one.
QString ChatScreenController::title() const
{
    if (ownChat())
        return QStringLiteral("Saved Messages (You)");
    if (m_isGroup)
        return m_listedName.isEmpty() ? m_name : m_listedName;
    return m_services.names ? m_services.names->getName(m_name, m_otherUserId) : m_name;
}

void ChatScreenController::followList()
{
    if (!m_isGroup || !m_services.conversations)
        return;
    // A group left here: nothing more is asked about it while the page closes.
    if (m_sessionStarted && m_services.conversations->leftHere(m_conversationId)) {
        // This also clears m_sessionStarted, so the next change of the list does not end the
        // session a second time.
        endChatSession();
        return;
    }
    // The name and photo the chat was opened with are copies; a rename or a
    // new photo (here or by another member) reaches the header through the list.
    QString listed;
    QString listedAvatar;
    for (const ConversationModel &c : m_services.conversations->state().conversations) {
        if (c.id == m_conversationId) {
            if (c.group) {
                listed = c.group->name;
                listedAvatar = c.group->avatar.value_or(QString());
            }
            break;
        }
    }
    bool changed = false;
    // An empty name means that the list has no entry for this group or no name in it; the last
    // known name then stays instead of the header going blank.
    if (!listed.isEmpty() && listed != m_listedName) {
        m_listedName = listed;
        changed = true;
    }
    // fetchGroupAvatar() writes the same field, so whichever answer comes last is shown.
    if (!listedAvatar.isEmpty() && listedAvatar != m_fetchedGroupAvatar) {
        m_fetchedGroupAvatar = listedAvatar;
        changed = true;
    }
    if (changed)
        Q_EMIT barChanged();
}

// Keep the order of these tests the same as in subtitle(), or the colour will not fit the text.
// Typing comes before group and online, so a typing member replaces "Group · tap for info" for
// that time.
QString ChatScreenController::subtitleKind() const
{
    if (ownChat())
        return QStringLiteral("hint");
    if (m_session && m_session->otherUserTyping())
        return QStringLiteral("typing");
    if (m_isGroup)
        return QStringLiteral("group");
    if (online())
        return QStringLiteral("online");
    return QStringLiteral("hint");
}

QString ChatScreenController::subtitle() const
{
    if (ownChat())
        return QStringLiteral("Message yourself • Notes & bookmarks");
    if (m_session && m_session->otherUserTyping())
        return QStringLiteral("✎ typing...");
    if (m_isGroup)
        return QStringLiteral("Group · tap for info");
    if (online())
        return QStringLiteral("Online");
    return QStringLiteral("tap for info");
}

// A photo from the list or the service wins over the one the screen was opened with, which may be
// out of date.
QString ChatScreenController::avatarUrl() const
{
    if (!m_fetchedGroupAvatar.isEmpty())
        return m_fetchedGroupAvatar;
    return m_avatar.isNull() ? QString() : m_avatar.toString();
}

void ChatScreenController::setSearching(bool on)
{
    if (on == m_searching)
        return;
    m_searching = on;
    Q_EMIT searchChanged();
}

void ChatScreenController::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    // The filter is set before searchChanged, so a handler that looks at the rows sees those for
    // the new query.
    m_rows.setQuery(query);
    Q_EMIT searchChanged();
}

void ChatScreenController::closeSearch()
{
    // The query is emptied first, so the rows are complete again by the time the search bar
    // closes.
    setSearchQuery(QString());
    setSearching(false);
}

void ChatScreenController::start()
{
    if (m_started)
        return;
    m_started = true;
    // Either the lock service or the gate can mark the chat as locked. A chat that is locked but
    // already unlocked in the gate gets m_isLockedChat true and m_unlocked true: it starts at
    // once, and the destructor still knows to release it.
    m_isLockedChat = (m_services.lock && m_services.lock->isLocked(m_conversationId))
                     || (m_services.gate && !m_services.gate->mayReach(m_conversationId));
    // Every way in (list, search, notification, link, QR) ends here, so a
    // locked chat is refused here unless the gate says it is unlocked.
    m_unlocked = !m_isLockedChat || (m_services.gate && m_services.gate->mayReach(m_conversationId));
    Q_EMIT gateChanged();
    if (m_unlocked)
        startChatSession();
}

void ChatScreenController::requestUnlock()
{
    // One attempt at a time. m_authenticating stays set from the start of unlockFlow() until
    // finishUnlock(), which includes the time the PIN dialog is open.
    if (!locked() || m_authenticating || m_waitingForPasscode || !m_services.gate)
        return;
    if (!m_onScreen) {
        m_unlockOnShow = true;
        return;
    }
    async::spawn(unlockFlow(), "ChatScreen.unlock");
}

QCoro::Task<> ChatScreenController::unlockFlow()
{
    QPointer<ChatScreenController> self(this);
    ChatLockGate *gate = m_services.gate;
    m_authenticating = true;
    Q_EMIT gateChanged();
    // The gate may settle the matter without a prompt, for instance by asking for the PIN
    // directly; only Prompt goes through the biometric steps below.
    ChatLockGate::Unlock next = gate->unlockFor(m_conversationId);
    if (next == ChatLockGate::Unlock::Prompt) {
        // Stays false when the check throws, so a failing device check counts as no biometrics.
        bool available = false;
        try {
            available = co_await gate->lock().isBiometricAvailable();
        } catch (...) {
        }
        if (!self)
            co_return;
        bool passed = false;
        if (available) {
            const QString reason = QStringLiteral("Unlock \"%1\" to view messages").arg(m_name);
            try {
                passed = co_await gate->tryPrompt(m_conversationId, reason);
            } catch (...) {
                passed = false; // errors count as a refusal
            }
            if (!self)
                co_return;
        }
        // When the prompt was refused or could not be shown, the gate picks what follows, and is
        // told which of the two it was.
        next = passed ? ChatLockGate::Unlock::Open : gate->afterPrompt(available);
    }
    switch (next) {
    case ChatLockGate::Unlock::Open:
        finishUnlock(true);
        co_return;
    case ChatLockGate::Unlock::Pin:
        // m_authenticating is left set in this case when the dialog is shown, and
        // passcodeDialogClosed() clears it. When hidden, the attempt ends here and setShown()
        // starts a new one.
        if (!m_onScreen) {
            // Hidden while the prompt ran: the dialog waits for the screen.
            finishUnlock(false);
            m_unlockOnShow = true;
            co_return;
        }
        // The dialog's answer finishes the attempt.
        m_waitingForPasscode = true;
        Q_EMIT passcodeRequested();
        co_return;
    case ChatLockGate::Unlock::SetPinFirst:
        // The attempt is closed before the refusal is announced, so the user can ask again right
        // after setting a PIN.
        finishUnlock(false);
        if (m_onScreen)
            Q_EMIT unlockRefused(QStringLiteral("Set a PIN in Lock Settings to open this chat."));
        co_return;
    // A prompt was already tried by now, so a second Prompt leaves the chat shut and does not
    // loop.
    case ChatLockGate::Unlock::Prompt:
    case ChatLockGate::Unlock::Shut:
        finishUnlock(false);
        co_return;
    }
}

QCoro::QmlTask ChatScreenController::submitPasscode(const QString &entered)
{
    // The pointer and the text are passed as arguments, not captured: arguments are copied into
    // the coroutine, while captures would go with the temporary lambda at the first suspension.
    return [](QPointer<ChatScreenController> self, QString entered) -> QCoro::Task<QVariant> {
        if (!self)
            co_return QVariant();
        const bool unlocked = co_await self->submitPasscodeTask(entered);
        if (!self)
            co_return QVariant();
        co_return QVariant(QVariantMap{{QStringLiteral("unlocked"), unlocked},
                                       {QStringLiteral("error"), self->m_passcodeError}});
    }(this, entered);
}

// The text is taken by value so that it outlives the wait for the gate. The error is stored before
// returning, because submitPasscode() reads it right after the result.
QCoro::Task<bool> ChatScreenController::submitPasscodeTask(QString entered)
{
    QPointer<ChatScreenController> self(this);
    if (!m_services.gate)
        co_return false;
    const ChatLockGate::PinAnswer answer = co_await m_services.gate->submitPin(m_conversationId, entered);
    if (!self)
        co_return false;
    using Outcome = ChatLockGate::PinAnswer::Outcome;
    // A wait, or a check already running, shows through pinWait and checkingPin.
    const bool wrong = answer.outcome == Outcome::Wrong || answer.outcome == Outcome::NoPin;
    // One PIN, one name for it: the locked chats' dialog says "Incorrect PIN" too.
    m_passcodeError = wrong ? QStringLiteral("Incorrect PIN") : QString();
    co_return answer.accepted();
}

void ChatScreenController::passcodeDialogClosed(bool unlocked)
{
    if (!m_waitingForPasscode)
        return;
    // Cleared before finishUnlock(), so a second close of the same dialog does nothing. A
    // cancelled dialog also gets there with false, which ends the attempt and allows a new one.
    m_waitingForPasscode = false;
    // Only the gate's own answer opens the chat, whatever the dialog says.
    finishUnlock(unlocked && m_services.gate && m_services.gate->mayReach(m_conversationId));
}

void ChatScreenController::finishUnlock(bool ok)
{
    m_authenticating = false;
    if (ok)
        m_unlocked = true;
    // The screen learns that the lock is gone before the session begins to load.
    Q_EMIT gateChanged();
    if (ok)
        startChatSession();
}

void ChatScreenController::startChatSession()
{
    if (m_sessionStarted)
        return;
    // Set before the timer fires, so a second call in between does not queue another session. The
    // timer is tied to this object and is dropped if the screen goes first.
    m_sessionStarted = true;
    if (m_services.notifications)
        m_services.notifications->setOpenConversationId(m_conversationId);
    // After the current build step, as a microtask would run.
    QTimer::singleShot(0, this, [this] { async::spawn(runSession(), "ChatScreen.session"); });
}

QCoro::Task<> ChatScreenController::runSession()
{
    QPointer<ChatScreenController> self(this);
    // Locked again before this turn came: no session.
    if (!m_services.family || !m_sessionStarted || m_session)
        co_return;
    m_session = new ChatSession(*m_services.family, this);
    // Connected before the conversation is set, so a state change or scroll signal caused by
    // setting it is not missed.
    connect(m_session, &ChatSession::stateChanged, this, &ChatScreenController::barChanged);
    connect(m_session, &ChatSession::scrollToBottom, this, &ChatScreenController::scrollToBottomRequested);
    m_session->setConversationId(m_conversationId);
    m_rows.setSourceModel(m_session->messages());
    Q_EMIT sessionChanged();
    Q_EMIT barChanged();
    // Until now there was no session, so the reading state was false; a visible chat in an active
    // window can start to count as read here.
    updateReading();
    // Remembered only for comparison. If the chat is locked and unlocked again during the load,
    // m_session points to a newer session, and this older run must stop without touching it.
    ChatSession *mine = m_session;
    bool scrolledUp = false;
    if (ChatNotifier *notifier = m_session->notifier()) {
        co_await notifier->loadMessages();
        // Gone, or locked meanwhile: nothing more is asked about this chat.
        if (!self || m_session != mine)
            co_return;
        scrolledUp = notifier->userScrolledUp();
    }
    if (m_services.events)
        m_services.events->resetSince();
    // Not waited for, so a slow or failing photo request does not delay sessionStarted.
    if (m_isGroup)
        async::spawn(fetchGroupAvatar(), "ChatScreen.groupAvatar");
    Q_EMIT sessionStarted();
    // A load that took long leaves a reader who has scrolled up meanwhile
    // where they are (the load itself scrolled to the end if it was due).
    if (!scrolledUp)
        Q_EMIT scrollToBottomRequested();
}

QCoro::Task<> ChatScreenController::fetchGroupAvatar()
{
    QPointer<ChatScreenController> self(this);
    if (!m_services.api)
        co_return;
    // A group opened without its own id is looked up by the conversation's id, as openProfile()
    // does too.
    const QString id = m_groupId.isEmpty() ? m_conversationId : m_groupId;
    QJsonObject data;
    try {
        const QJsonObject answer = co_await m_services.api->get(ApiEndpoints::group(id));
        data = answer.value(QLatin1String("data")).toObject();
    } catch (...) {
        co_return; // the app bar keeps the avatar it was given
    }
    if (!self || data.isEmpty())
        co_return;
    QString value;
    // The first key that is present and not null decides. With "avatar" null and "photo_url" set,
    // the photo URL is taken and "avatar_media_uuid" is not looked at.
    for (const char *key : {"avatar", "photo_url", "avatar_media_uuid"}) {
        const QJsonValue v = data.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull()) {
            value = json::textOf(v).value_or(QString());
            break;
        }
    }
    if (value.isEmpty())
        co_return;
    // Text that begins with "http" is used as an address as it stands; anything else is taken as a
    // media id and turned into one. If that fails, the current photo stays.
    const QString address = value.startsWith(QLatin1String("http")) ? value : MediaUrl::fromUuid(value).value_or(QString());
    if (address.isEmpty())
        co_return;
    m_fetchedGroupAvatar = address;
    Q_EMIT barChanged();
}

bool ChatScreenController::openProfile()
{
    QString path;
    if (m_isGroup)
        path = Routes::groupInfoPath(m_groupId.isEmpty() ? m_conversationId : m_groupId);
    else if (!m_otherUserId.isEmpty())
        path = Routes::profilePath(m_otherUserId);
    if (path.isEmpty())
        return false;
    if (m_services.router)
        async::spawn(m_services.router->push(path), "ChatScreen.profile");
    // True means that the chat has a page to open, so it is returned even when there is no router
    // to push it.
    return true;
}

void ChatScreenController::clearChat()
{
    // runClear() uses m_session without testing it, so the test has to stay here.
    if (m_session && m_session->notifier())
        async::spawn(runClear(), "ChatScreen.clear");
}

QCoro::Task<> ChatScreenController::runClear()
{
    QPointer<ChatScreenController> self(this);
    // Held apart from the session, which may end while the service is being asked. A hidden screen
    // stays quiet about the result.
    QPointer<ChatNotifier> notifier = m_session->notifier();
    const bool cleared = co_await notifier->clearMessages();
    // A refusal shows as the chat's error; only a clear the service took says so.
    if (self && cleared && self->m_onScreen)
        Q_EMIT chatCleared();
}

} // namespace nolu
