/*
 * Drives the home screen: holds the chosen tab, the list pane's width, the selected chat and the
 * user's name and photo, and turns start-up and incoming call events into router pushes. Services
 * are reached through the functions in HomeDeps, apart from the benchmark output, which reads the
 * conversations directly. start() runs once: it begins the lock lists, queues the loads for the
 * next event loop turn, then waits for a first frame before sharing and a pending call are
 * handled. The selection follows the conversation list from construction on, so a chat that leaves
 * the list also leaves the pane.
 */
#include "features/conversations/ui/HomeController.h"

#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/services/ChatLockService.h"
#include "core/services/ContactNameService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/services/placeholders/ShellServices.h"
#include "core/services/placeholders/UpdateCheck.h"
#include "core/services/share/ShareService.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/conversations/models/ChatRoute.h"
#include "features/conversations/ui/HomeRules.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/conversations/state/SavedMessages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcHome, "nolu.home")

namespace nolu {

// Builds the set the app runs with. The singletons and providers are looked up inside the lambdas,
// when one is called, so calling system() starts none of them.
HomeDeps HomeDeps::system()
{
    HomeDeps d;
    d.chatLockInit = [] { return ChatLockService::instance().init(); };
    // Only reaches for the instance; loading the names is left to contactNamesInit, which start()
    // calls a turn later.
    d.ensureContactNames = [] { (void)ContactNameService::instance(); };
    d.loadConversations = [] { return conversationsProvider().load(); };
    d.checkAuth = [] { return authProvider().checkAuth(); };
    d.contactNamesInit = [] { return ContactNameService::instance().init(); };
    d.shareReady = [](QQuickItem *context) { ShareService::instance().onAppReady(context); };
    d.takePendingCall = [] { return NotificationService::takePendingIncomingCall(); };
    d.ownUserId = [] { return TokenStorage::memoryUserUuid(); };
    d.callService = [] { return shellServicesProvider().callService; };
    d.push = [](QString path, QVariantMap extras) { return routerProvider().push(path, extras); };
    d.addGlobalListener = [](EventListener listener, QObject *owner) {
        return EventPollingService::instance().addGlobalListener(std::move(listener), owner);
    };
    d.removeGlobalListener = [](const EventListenerHandle &h) { EventPollingService::instance().removeGlobalListener(h); };
    d.updateCheck = []() -> UpdateCheckPort & { return updateCheckProvider(); };
    d.findConversation = [](const QString &id) -> std::optional<ConversationModel> {
        for (const ConversationModel &c : conversationsProvider().state().conversations)
            if (c.id == id)
                return c;
        return std::nullopt;
    };
    // Three answers: no value while the list has no data, otherwise whether the id is in it.
    // dropGoneSelection() needs the difference, or a list still loading would look like a deleted
    // chat.
    d.isListed = [](const QString &id) -> std::optional<bool> {
        const ConversationsState &state = conversationsProvider().state();
        if (!state.hasData())
            return std::nullopt;
        return std::any_of(state.conversations.begin(), state.conversations.end(),
                           [&](const ConversationModel &c) { return c.id == id; });
    };
    d.leftHere = [](const QString &id) { return conversationsProvider().leftHere(id); };
    d.copyToClipboard = [](const QString &text) {
        if (QClipboard *board = QGuiApplication::clipboard())
            board->setText(text);
    };
    // `context` owns the connection: Qt drops it when that object is destroyed, so `changed` may
    // capture the controller's `this`.
    d.watchConversations = [](QObject *context, std::function<void()> changed) {
        QObject::connect(&conversationsProvider(), &ConversationsNotifier::stateChanged, context, std::move(changed));
    };
    d.findSavedMessages = []() -> QCoro::Task<std::optional<QString>> {
        ConversationsNotifier &conversations = conversationsProvider();
        const auto &state = conversations.state();
        const auto user = currentUserProvider();
        // The conditional yields a copy of the list, empty while there is no data, so a state
        // change during the search leaves the argument alone. The id falls back to the stored one
        // when no user is loaded.
        return SavedMessages::find(state.hasData() ? state.conversations : QList<ConversationModel>(), conversations,
                                   user ? user->id : TokenStorage::memoryUserUuid());
    };
    d.currentUser = [] { return currentUserProvider(); };
    d.watchUser = [](QObject *context, std::function<void()> changed) {
        QObject::connect(&authProvider(), &AuthNotifier::stateChanged, context, std::move(changed));
    };
    d.now = [] { return async::Clock::instance().now(); };
    return d;
}

// One shared, changeable set, built on first use. A controller copies it when made, so a
// replacement here reaches only controllers created afterwards.
HomeDeps &HomeDeps::current()
{
    static HomeDeps deps = system();
    return deps;
}

HomeController::HomeController(QObject *parent) : HomeController(HomeDeps::current(), parent) {}

// Some functions are tested before use and may be left empty, such as watchConversations. Others,
// such as findConversation and push, are called directly, and an empty std::function throws there.
HomeController::HomeController(HomeDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_listPaneWidth(HomeRules::kPaneStart)
{
    refreshUser();
    if (m_deps.watchConversations)
        m_deps.watchConversations(this, [this] { dropGoneSelection(); });
}

HomeController::~HomeController()
{
    // m_listener is set only by start(), so a controller that never started has nothing to remove.
    if (m_started && m_deps.removeGlobalListener)
        m_deps.removeGlobalListener(m_listener);
}

void HomeController::selectTab(int tab)
{
    // Tabs run from 0 to 3. Anything else, 4 or -1 for example, is ignored and the current tab
    // stays.
    if (tab < 0 || tab > 3 || tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void HomeController::setWindowWidth(double width)
{
    if (width == m_windowWidth)
        return;
    // wide() is computed from m_windowWidth, so the old answer has to be taken before the width is
    // stored. wideChanged then fires only when the layout flips, not on each resize step.
    const bool before = wide();
    m_windowWidth = width;
    Q_EMIT windowWidthChanged();
    if (wide() != before)
        Q_EMIT wideChanged();
}

bool HomeController::wide() const
{
    return HomeRules::isWide(m_windowWidth);
}

void HomeController::dragHandle(double dx)
{
    // dragPane() decides the new width from the current one and the step. An unchanged result
    // emits nothing.
    const double next = HomeRules::dragPane(m_listPaneWidth, dx);
    if (next == m_listPaneWidth)
        return;
    m_listPaneWidth = next;
    Q_EMIT listPaneWidthChanged();
}

void HomeController::selectConversation(const QString &conversationId)
{
    if (m_selected && m_selected->id == conversationId)
        return; // the same chat stays, with its state
    // Keeps a copy of the conversation as it is in the list now. An id that is not found leaves
    // the present selection untouched.
    const auto conversation = m_deps.findConversation(conversationId);
    if (!conversation)
        return;
    m_selected = conversation;
    m_placeChat.clear(); // a chat chosen opens at its newest message
    Q_EMIT selectionChanged();
}

// Remembers one place only, for the latest chat that reported. Example: after ("a", "m7", 12.5),
// chatPlace("a") gives "m7" while "a" is selected; selecting "b" clears it, so going back to "a"
// gives an empty id and offset 0.
void HomeController::keepChatPlace(const QString &conversationId, const QString &topMessageId, double offset)
{
    m_placeChat = conversationId;
    m_placeMessage = topMessageId;
    m_placeOffset = offset;
}

QString HomeController::chatPlace(const QString &conversationId) const
{
    return m_selected && m_selected->id == conversationId && m_placeChat == conversationId ? m_placeMessage : QString();
}

double HomeController::chatPlaceOffset(const QString &conversationId) const
{
    // The offset has meaning only relative to the kept message, so without one it is 0 and not a
    // leftover from another chat.
    return chatPlace(conversationId).isEmpty() ? 0 : m_placeOffset;
}

void HomeController::closeConversation()
{
    if (!m_selected)
        return;
    m_selected.reset();
    m_placeChat.clear();
    Q_EMIT selectionChanged();
}

void HomeController::dropGoneSelection()
{
    // A chat deleted, or left elsewhere, has no pane to stay in; a group the
    // user just left here closes without a word.
    if (m_selected && m_deps.isListed && m_deps.isListed(m_selected->id) == false) {
        // Emitted before closeConversation(), while the selection is still set, so a directly
        // connected handler can still read the chat that is going away. Comparing the optional
        // with false is untrue for no value, which keeps the chat open while the list is unknown.
        if (!m_deps.leftHere || !m_deps.leftHere(m_selected->id))
            Q_EMIT selectedChatGone();
        closeConversation();
    }
}

void HomeController::keepGoneDraft(const QString &draft)
{
    // A draft of spaces counts as empty, so the clipboard's content is not replaced for nothing. A
    // real draft is copied as typed, untrimmed.
    if (draft.trimmed().isEmpty() || !m_deps.copyToClipboard) {
        Q_EMIT notice(kChatGone);
        return;
    }
    m_deps.copyToClipboard(draft);
    Q_EMIT notice(kChatGone + QStringLiteral(". The text you were typing was copied to the clipboard."));
}

QVariantMap HomeController::chatArguments() const
{
    return m_selected ? ChatRoute::embeddedArguments(*m_selected) : QVariantMap();
}

// Name order: display name, then username, then "User". A user with an empty display name and
// username "ann" shows as "ann"; with no user at all the name is "User" and the photo is empty.
void HomeController::refreshUser()
{
    const auto user = m_deps.currentUser ? m_deps.currentUser() : std::nullopt;
    QString name = QStringLiteral("User");
    QString photo;
    if (user) {
        if (!user->displayName.isEmpty())
            name = user->displayName;
        else if (user->username && !user->username->isEmpty())
            name = *user->username;
        photo = user->profilePhoto.value_or(QString());
    }
    if (name == m_userName && photo == m_userPhoto)
        return;
    m_userName = name;
    m_userPhoto = photo;
    Q_EMIT userChanged();
}

void HomeController::push(const QString &path, const QVariantMap &extras)
{
    // Not awaited: the caller goes on at once and the push finishes on its own.
    async::spawn(m_deps.push(path, extras), "HomeScreen.push");
}

void HomeController::openPath(const QString &path)
{
    push(path, {});
}

void HomeController::openSavedMessages()
{
    async::spawn(openSavedMessagesTask(), "HomeScreen.savedMessages");
}

QCoro::Task<> HomeController::openSavedMessagesTask()
{
    // The same rule as the chat list's row: only the user's own conversation.
    if (m_opening || !m_deps.findSavedMessages)
        co_return;
    // The controller may be destroyed while the search is awaited; after that no member may be
    // touched, so `self` is tested before m_opening is reset.
    QPointer<HomeController> self(this);
    m_opening = true;
    std::optional<QString> target;
    try {
        // A search that throws a std::exception leaves `target` empty and ends like one that found
        // nothing: failed() is emitted, and m_opening is still reset so the next tap works.
        target = co_await m_deps.findSavedMessages();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    m_opening = false;
    if (target)
        push(Routes::chatPath(*target), ChatRoute::welcomeSavedMessagesExtras());
    else
        Q_EMIT failed(SavedMessages::kNotOpened);
}

// Later calls return at once, so the global listener and the timers are set up a single time.
// `screen` may be null: the first-frame step is then left out and the rest still runs.
void HomeController::start(QQuickItem *screen)
{
    if (m_started)
        return;
    m_started = true;
    m_screen = screen;
    QPointer<HomeController> self(this);

    // 1. The lock lists; the chat list filters again once they are in.
    async::spawn(
        [](QPointer<HomeController> self, QCoro::Task<> init) -> QCoro::Task<> {
            // `self` and `init` are parameters, not captures: parameters are kept in the
            // coroutine's frame, while captures would die with the temporary lambda at the first
            // suspension.
            try {
                co_await init;
            } catch (const std::exception &e) {
                // The lists stay unknown: the gate shows no chat until they load.
                qCInfo(lcHome) << "lock lists not loaded:" << e.what();
                co_return;
            }
            if (self)
                Q_EMIT self->lockListsLoaded();
        }(self, m_deps.chatLockInit()),
        "HomeScreen.chatLock");

    // 2. and 3.
    m_deps.ensureContactNames();
    // A zero timer runs after start() has returned to the event loop. The three tasks are spawned
    // one after another without waiting for each other, and `this` as context cancels the timer if
    // the controller goes first.
    QTimer::singleShot(0, this, [this] {
        async::spawn(m_deps.loadConversations(), "HomeScreen.conversations");
        async::spawn(m_deps.checkAuth(), "HomeScreen.checkAuth");
        async::spawn(m_deps.contactNamesInit(), "HomeScreen.contactNames");
    });

    // 4. After the first frame.
    if (screen) {
        // An item not yet in a scene has no window. The watch then begins when one arrives, and
        // m_frame keeps a second window change from adding another while it is pending.
        if (screen->window())
            watchFirstFrame(screen->window());
        else
            connect(screen, &QQuickItem::windowChanged, this, [this](QQuickWindow *w) {
                if (w && !m_frame)
                    watchFirstFrame(w);
            });
    }

    // 5.
    m_listener = m_deps.addGlobalListener(
        [self](const QJsonObject &event) {
            if (self)
                self->handleGlobalEvent(event);
        },
        this);

    // 6.
    if (m_deps.watchUser)
        m_deps.watchUser(this, [this] { refreshUser(); });
    // The screen is read from m_screen when the delay ends, not captured now.
    QTimer::singleShot(m_deps.updateDelay, this, [this] {
        async::spawn(m_deps.updateCheck().checkForUpdate(m_screen.data(), true), "HomeScreen.updateCheck");
    });
}

void HomeController::watchFirstFrame(QQuickWindow *window)
{
    // frameSwapped can be emitted on the render thread; the queued connection brings the handler
    // to the controller's own thread, where its members and the router may be used.
    m_frame = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            disconnect(m_frame);
            onFirstFrame();
        },
        Qt::QueuedConnection);
    // Asks for a frame, since an idle window might otherwise swap none and the first-frame steps
    // would wait.
    window->update();
    watchFramesForBenchmarks(window);
}

// For the benchmarks only: NOLU_REPORT_HOME_LISTED=<n> writes "nolu-home-listed"
// to stderr on the first frame that shows at least n conversations, and
// NOLU_REPORT_FRAMES writes "nolu-frame" for every frame of the home screen.
void HomeController::watchFramesForBenchmarks(QQuickWindow *window)
{
    const int wanted = qEnvironmentVariableIntValue("NOLU_REPORT_HOME_LISTED");
    const bool everyFrame = qEnvironmentVariableIsSet("NOLU_REPORT_FRAMES");
    // An unset or non-numeric variable reads as 0, so a normal run leaves here without a per-frame
    // connection.
    if (wanted <= 0 && !everyFrame)
        return;
    // Shared because the handler outlives this function and must remember what it printed. It
    // starts as true when no count is wanted, which turns that report off.
    auto listed = std::make_shared<bool>(wanted <= 0);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, wanted, everyFrame, listed] {
            if (everyFrame)
                std::fputs("nolu-frame\n", stderr);
            // With a wanted count of 20, a frame with 12 conversations prints nothing, and a later
            // one with 25 prints "nolu-home-listed 25", once.
            if (!*listed && conversationsProvider().state().conversations.size() >= wanted) {
                *listed = true;
                std::fprintf(stderr, "nolu-home-listed %d\n", int(conversationsProvider().state().conversations.size()));
            }
            std::fflush(stderr);
        },
        Qt::QueuedConnection);
}

void HomeController::onFirstFrame()
{
    // A swap already queued when the connection is cut can still be delivered; the flag keeps the
    // steps below from running twice.
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    m_deps.shareReady(m_screen.data());
    checkPendingIncomingCall();
}

void HomeController::checkPendingIncomingCall()
{
    auto pending = m_deps.takePendingCall();
    if (!pending)
        return;
    CallServicePort *calls = m_deps.callService();
    if (!calls)
        return;
    // Same check as for a live event, but with the last argument false, because this call was
    // marked before it got here.
    const auto check = HomeRules::checkIncomingCall(*pending, m_deps.ownUserId(), *calls, m_deps.now(), false);
    if (check.verdict == HomeRules::CallVerdict::Expired)
        qCDebug(lcHome).noquote() << QStringLiteral("[HomeScreen] Pending call %1 expired (>30s old). Suppressing ring.")
                                         .arg(check.callId);
    if (check.verdict != HomeRules::CallVerdict::Ring)
        return;
    // Already marked by the notification that left it pending; not offered again.
    calls->markIncomingCallRinging(check.callId);
    if (!check.callId.isEmpty())
        push(Routes::incomingCallPath(check.callId), *pending);
}

void HomeController::handleGlobalEvent(const QJsonObject &event)
{
    // The listener receives global events of other types too; they end here.
    if (event.value(QLatin1String("type")).toString() != QLatin1String("incoming_call"))
        return;
    // A payload that is not a map reads as an empty one.
    const QVariantMap payload = event.value(QLatin1String("payload")).toObject().toVariantMap();
    CallServicePort *calls = m_deps.callService();
    if (!calls)
        return;
    const auto check = HomeRules::checkIncomingCall(payload, m_deps.ownUserId(), *calls, m_deps.now(), true);
    if (check.verdict == HomeRules::CallVerdict::Expired)
        qCDebug(lcHome).noquote()
            << QStringLiteral("[HomeScreen] Call %1 expired (>30s old). Suppressing incoming ring.").arg(check.callId);
    if (check.verdict != HomeRules::CallVerdict::Ring)
        return;
    // Marked before the push, so the call is already recorded as ringing when its screen opens.
    // With an empty id no path can be formed, and no screen is pushed.
    calls->markIncomingCallRinging(check.callId);
    if (!check.callId.isEmpty())
        push(Routes::incomingCallPath(check.callId), payload);
}

} // namespace nolu
