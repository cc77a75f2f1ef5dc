#include "features/conversations/ui/ChatsTabController.h"

#include "core/storage/StorageProblems.h"

#include "core/async/Async.h"
#include "core/async/QmlTask.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/conversations/models/ChatRoute.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/conversations/state/SavedMessages.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcChatsTab, "nolu.chats")

namespace nolu {

ChatsTabDeps ChatsTabDeps::system()
{
    ChatsTabDeps d;
    d.lock = []() -> ChatLockService & { return ChatLockService::instance(); };
    d.gate = []() -> ChatLockGate & { return ChatLockGate::instance(); };
    d.conversations = []() -> ConversationsNotifier & { return conversationsProvider(); };
    d.currentUser = [] { return currentUserProvider(); };
    d.push = [](QString path, QVariantMap extras) { return routerProvider().push(path, extras); };
    d.logout = [] { return authProvider().logout(); };
    return d;
}

ChatsTabDeps &ChatsTabDeps::current()
{
    static ChatsTabDeps deps = system();
    return deps;
}

ChatsTabController::ChatsTabController(QObject *parent) : ChatsTabController(ChatsTabDeps::current(), parent) {}

ChatsTabController::ChatsTabController(ChatsTabDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_rows(this), m_archivedRows(this)
{
    if (!m_deps.gate) {
        m_ownGate = std::make_shared<ChatLockGate>(m_deps.lock());
        m_deps.gate = [gate = m_ownGate]() -> ChatLockGate & { return *gate; };
    }
    // Every change of the lock (loaded, reset, a lock or archive anywhere)
    // filters the rows again.
    connect(&m_deps.gate(), &ChatLockGate::changed, this, &ChatsTabController::rebuild);
    connect(&m_deps.gate(), &ChatLockGate::pinStateChanged, this, &ChatsTabController::pinStateChanged);
    m_retryTimer.setInterval(m_deps.retryPeriod);
    connect(&m_retryTimer, &QTimer::timeout, this, &ChatsTabController::retry);
    connect(&m_deps.conversations(), &ConversationsNotifier::stateChanged, this,
            &ChatsTabController::onConversationsChanged);
    connect(&StorageProblems::instance(), &StorageProblems::changed, this, [this] {
        rebuild();
        Q_EMIT viewChanged(); // the notice's text
    });
    rebuild();
}

QString ChatsTabController::storageNotice() const
{
    return StorageProblems::instance().notice();
}

bool ChatsTabController::storageFreshStart() const
{
    return StorageProblems::instance().offersFreshStart();
}

QCoro::QmlTask ChatsTabController::startFresh()
{
    return asQml(startFreshTask());
}

QCoro::Task<> ChatsTabController::startFreshTask()
{
    QPointer<ChatsTabController> self(this);
    const bool done = co_await StorageProblems::instance().startFresh();
    if (!self)
        co_return;
    if (!done)
        Q_EMIT failed(QStringLiteral("Could not start fresh: the file could not be kept or replaced"));
    rebuild();
    // The cache may be new: fetch the list again.
    co_await m_deps.conversations().refresh();
}

ChatsTabController::~ChatsTabController() = default;

QList<ConversationModel> ChatsTabController::allConversations() const
{
    const auto &state = m_deps.conversations().state();
    return state.hasData() ? state.conversations : QList<ConversationModel>();
}

std::optional<ConversationModel> ChatsTabController::find(const QString &conversationId) const
{
    for (const ConversationModel &c : allConversations())
        if (c.id == conversationId)
            return c;
    return std::nullopt;
}

bool ChatsTabController::checkingPin() const
{
    return m_deps.gate().checkingPin();
}

QString ChatsTabController::pinWait() const
{
    return m_deps.gate().pinWait();
}

void ChatsTabController::setSearchText(const QString &text)
{
    m_typed = text;
    const QString query = ChatListRules::normalizedQuery(text);
    if (query != m_query) {
        m_query = query;
        Q_EMIT queryChanged();
    }
    rebuild();
}

void ChatsTabController::onConversationsChanged()
{
    // A refresh that brought the same list changes nothing here.
    const auto &state = m_deps.conversations().state();
    if (m_seen && m_seen->kind == state.kind && m_seen->error == state.error
        && m_seen->apiUserMessage == state.apiUserMessage && m_seen->conversations == state.conversations)
        return;
    rebuild();
}

void ChatsTabController::rebuild()
{
    const auto &state = m_deps.conversations().state();
    m_seen = state;
    QString body;
    QString errorText;
    ChatListView view;
    switch (state.kind) {
    case ConversationsState::Kind::Loading:
        body = QStringLiteral("loading");
        break;
    case ConversationsState::Kind::Error:
        body = QStringLiteral("error");
        errorText = ChatListRules::stripErrorPrefix(ChatListRules::loadErrorMessage(state.apiUserMessage));
        break;
    case ConversationsState::Kind::Data: {
        ChatLockService &lock = m_deps.lock();
        ChatLockGate &gate = m_deps.gate();
        view = ChatListRules::build(
            state.conversations, [&gate](const QString &id) { return !gate.mayShow(id); },
            [&lock](const QString &id) { return lock.isArchived(id); }, m_typed);
        // A file that could not be read hides chats (or all of them, while
        // the lock lists are unknown): the list says so, never "no chats".
        if (StorageProblems::instance().any() && (view.body == ChatListView::Body::EmptyChats || !lock.listsKnown())) {
            body = QStringLiteral("storage");
            view = ChatListView();
            break;
        }
        switch (view.body) {
        case ChatListView::Body::EmptyChats:
            body = QStringLiteral("empty");
            break;
        case ChatListView::Body::NoResults:
            body = QStringLiteral("noResults");
            break;
        case ChatListView::Body::List:
            body = QStringLiteral("list");
            break;
        }
        break;
    }
    }

    // The automatic retry runs only while the error view shows.
    const bool wasRetrying = m_retryTimer.isActive();
    if (body == QLatin1String("error") && !wasRetrying)
        m_retryTimer.start();
    else if (body != QLatin1String("error"))
        m_retryTimer.stop();

    m_rows.setConversations(view.rows);
    const bool changed = body != m_body || errorText != m_errorText || view.showSavedTile != m_view.showSavedTile
                         || view.showArchivedRow != m_view.showArchivedRow || view.archived.size() != m_view.archived.size()
                         || view.showNoRowsLine != m_view.showNoRowsLine || wasRetrying != m_retryTimer.isActive()
                         || m_typed != m_typedShown; // the no-results line quotes the query
    m_typedShown = m_typed;
    m_body = body;
    m_errorText = errorText;
    m_view = std::move(view);
    if (changed)
        Q_EMIT viewChanged();
}

void ChatsTabController::retry()
{
    async::spawn(m_deps.conversations().load(), "ChatsTab.retry");
}

void ChatsTabController::navigate(const QString &path, const QVariantMap &extras)
{
    async::spawn(m_deps.push(path, extras), "ChatsTab.navigate");
}

QCoro::QmlTask ChatsTabController::openConversation(const QString &conversationId)
{
    return asQml(open(conversationId));
}

QCoro::Task<bool> ChatsTabController::open(QString conversationId)
{
    QPointer<ChatsTabController> self(this);
    const auto conversation = find(conversationId);
    if (!conversation)
        co_return false;
    ChatLockGate &gate = m_deps.gate();
    if (!gate.mayReach(conversationId) && gate.unlockFor(conversationId) == ChatLockGate::Unlock::Prompt) {
        const QString reason = ChatListRules::unlockReason(conversation->displayName());
        const bool unlocked = co_await gate.tryPrompt(conversationId, reason);
        if (!unlocked || !self)
            co_return false;
    }
    // Otherwise the chat screen asks for the PIN itself.
    if (m_selectsInPlace) {
        Q_EMIT conversationSelected(conversationId);
        co_return true;
    }
    const auto user = m_deps.currentUser();
    navigate(Routes::chatPath(conversationId), ChatRoute::tileExtras(*conversation, user ? user->id : QString()));
    co_return true;
}

QCoro::QmlTask ChatsTabController::openSavedMessages()
{
    return asQml(openSaved());
}

QCoro::Task<> ChatsTabController::openSaved()
{
    const auto user = m_deps.currentUser();
    if (!user || m_savedBusy)
        co_return;
    QPointer<ChatsTabController> self(this);
    m_savedBusy = true;
    Q_EMIT savedBusyChanged();
    const QVariantMap extras = ChatRoute::savedMessagesExtras(
        user->id, user->profilePhoto ? QVariant(*user->profilePhoto) : QVariant());
    bool opened = false;
    try {
        const auto target = co_await SavedMessages::find(allConversations(), m_deps.conversations(), user->id);
        if (target && self) {
            // The wide layout opens it beside the list, like every other row.
            if (m_selectsInPlace)
                Q_EMIT conversationSelected(*target);
            else
                navigate(Routes::chatPath(*target), extras);
            opened = true;
        }
    } catch (const std::exception &e) {
        qCDebug(lcChatsTab) << "saved messages not opened:" << e.what();
    }
    if (self && !opened)
        Q_EMIT failed(SavedMessages::kNotOpened);
    if (self) {
        m_savedBusy = false;
        Q_EMIT savedBusyChanged();
    }
}

void ChatsTabController::pinchFinished(double scale)
{
    if (scale > kPinchOpensAt)
        openLockedChats();
}

bool ChatsTabController::wheelTurned(int angleDeltaY, int modifiers)
{
    // Ctrl + scrolling up: the desktop's zoom-in, as the spreading pinch is.
    if (!(modifiers & Qt::ControlModifier) || angleDeltaY <= 0)
        return false;
    openLockedChats();
    return true;
}

void ChatsTabController::openLockedChats()
{
    if (m_lockedChatsOpen)
        return;
    m_lockedChatsOpen = true;
    Q_EMIT lockedChatsOpenChanged();
    async::spawn(
        [](QPointer<ChatsTabController> self, QCoro::Task<QVariant> page) -> QCoro::Task<> {
            co_await page;
            if (self) {
                self->m_lockedChatsOpen = false;
                Q_EMIT self->lockedChatsOpenChanged();
            }
        }(this, m_deps.push(QStringLiteral("/locked-chats"), {})),
        "ChatsTab.lockedChats");
}

void ChatsTabController::menuAction(const QString &value)
{
    if (value == QLatin1String("new_group"))
        navigate(QStringLiteral("/groups/create"), {});
    else if (value == QLatin1String("settings"))
        navigate(QStringLiteral("/settings"), {});
    else if (value == QLatin1String("locked_chats"))
        openLockedChats();
    else if (value == QLatin1String("logout"))
        async::spawn(m_deps.logout(), "ChatsTab.logout");
}

void ChatsTabController::findPeople()
{
    navigate(QStringLiteral("/search"), {});
}

void ChatsTabController::snapshotArchived()
{
    m_archivedRows.setConversations(m_view.archived);
}

void ChatsTabController::openArchived(const QString &conversationId)
{
    if (!m_deps.gate().mayShow(conversationId))
        return;
    navigate(Routes::chatPath(conversationId), {});
}

QCoro::QmlTask ChatsTabController::unarchive(const QString &conversationId)
{
    return asQml(unarchiveTask(conversationId));
}

QCoro::Task<> ChatsTabController::unarchiveTask(QString conversationId)
{
    QPointer<ChatsTabController> self(this);
    ConversationsNotifier &conversations = m_deps.conversations();
    try {
        co_await m_deps.lock().unarchiveChat(conversationId);
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT failed(QStringLiteral("Could not unarchive the chat: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (self) {
        Q_EMIT closeArchivedSheet();
        rebuild();
    }
    co_await conversations.refresh();
}

QVariantMap ChatsTabController::optionsFor(const QString &conversationId) const
{
    const auto c = find(conversationId);
    ChatLockService &lock = m_deps.lock();
    return {
        {QStringLiteral("name"), c ? c->displayName() : QString()},
        {QStringLiteral("locked"), lock.isLocked(conversationId)},
        {QStringLiteral("archived"), lock.isArchived(conversationId)},
    };
}

QCoro::QmlTask ChatsTabController::toggleLock(const QString &conversationId)
{
    return asQml(toggleLockTask(conversationId));
}

QCoro::Task<> ChatsTabController::toggleLockTask(QString conversationId)
{
    ChatLockService &lock = m_deps.lock();
    ChatLockGate &gate = m_deps.gate();
    if (lock.isLocked(conversationId)) {
        // Removing a lock opens the chat to anyone: only after an unlock.
        if (gate.mayReach(conversationId)) {
            co_await removeLockTask(conversationId, false);
            co_return;
        }
        QPointer<ChatsTabController> self(this);
        ChatLockGate::Unlock next = gate.unlockFor(conversationId);
        if (next == ChatLockGate::Unlock::Prompt) {
            const auto c = find(conversationId);
            bool available = false;
            try {
                available = co_await lock.isBiometricAvailable();
            } catch (...) {
            }
            if (!self)
                co_return;
            bool passed = false;
            if (available) {
                passed = co_await gate.tryPrompt(conversationId,
                                                 ChatListRules::unlockReason(c ? c->displayName() : QString()));
                if (!self)
                    co_return;
            }
            if (passed) {
                co_await removeLockTask(conversationId, true);
                co_return;
            }
            next = gate.afterPrompt(available);
        }
        if (next == ChatLockGate::Unlock::Pin)
            Q_EMIT unlockPinNeeded(conversationId);
        else
            Q_EMIT failed(QStringLiteral("Could not remove the lock: unlock the chat first"));
        co_return;
    }
    if (!lock.hasPasscode()) {
        // The dialog's end (whatever the user did there) calls finishLock.
        Q_EMIT passcodeNeeded(conversationId);
        co_return;
    }
    co_await lockTask(conversationId);
}

QCoro::Task<> ChatsTabController::removeLockTask(QString conversationId, bool ownUnlock)
{
    QPointer<ChatsTabController> self(this);
    ChatLockGate &gate = m_deps.gate();
    QString failure;
    try {
        co_await m_deps.lock().unlockChat(conversationId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // An unlock given for removing the lock serves that alone.
    if (ownUnlock)
        gate.release(conversationId);
    if (!self)
        co_return;
    if (!failure.isEmpty())
        Q_EMIT failed(QStringLiteral("Could not remove the lock: ") + failure);
    rebuild();
}

QCoro::QmlTask ChatsTabController::submitUnlockPin(const QString &conversationId, const QString &pin)
{
    return asQml(submitUnlockPinTask(conversationId, pin));
}

QCoro::Task<QVariantMap> ChatsTabController::submitUnlockPinTask(QString conversationId, QString pin)
{
    QPointer<ChatsTabController> self(this);
    ChatLockGate &gate = m_deps.gate();
    auto answerOf = [](bool unlocked, const QString &error) {
        return QVariantMap{{QStringLiteral("unlocked"), unlocked}, {QStringLiteral("error"), error}};
    };
    if (!m_deps.lock().isLocked(conversationId))
        co_return answerOf(true, QString());
    const ChatLockGate::PinAnswer answer = co_await gate.submitPin(conversationId, pin);
    if (!self)
        co_return answerOf(false, QString());
    using Outcome = ChatLockGate::PinAnswer::Outcome;
    if (answer.accepted()) {
        co_await removeLockTask(conversationId, true);
        co_return answerOf(true, QString());
    }
    // A wait, or a check already running, shows through pinWait and checkingPin.
    const bool wrong = answer.outcome == Outcome::Wrong || answer.outcome == Outcome::NoPin;
    co_return answerOf(false, wrong ? QStringLiteral("Incorrect PIN") : QString());
}

QCoro::QmlTask ChatsTabController::finishLock(const QString &conversationId)
{
    return asQml(lockTask(conversationId));
}

QCoro::Task<> ChatsTabController::lockTask(QString conversationId)
{
    QPointer<ChatsTabController> self(this);
    // No passcode (the dialog was dismissed): nothing is locked.
    if (!m_deps.lock().hasPasscode())
        co_return;
    QString failure;
    try {
        co_await m_deps.lock().lockChat(conversationId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        Q_EMIT failed(QStringLiteral("Could not lock the chat: ") + failure);
    rebuild();
}

QCoro::QmlTask ChatsTabController::toggleArchive(const QString &conversationId)
{
    return asQml(toggleArchiveTask(conversationId));
}

QCoro::Task<> ChatsTabController::toggleArchiveTask(QString conversationId)
{
    QPointer<ChatsTabController> self(this);
    ChatLockService &lock = m_deps.lock();
    const bool archived = lock.isArchived(conversationId);
    // Archiving drops a lock: a locked chat (locked since the sheet opened,
    // perhaps in another window) is archived only once unlocked.
    if (!archived && lock.isLocked(conversationId) && !m_deps.gate().mayReach(conversationId)) {
        Q_EMIT failed(QStringLiteral("Could not archive the chat: unlock the chat first"));
        rebuild();
        co_return;
    }
    QString failure;
    try {
        if (archived)
            co_await lock.unarchiveChat(conversationId);
        else
            co_await lock.archiveChat(conversationId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        Q_EMIT failed((archived ? QStringLiteral("Could not unarchive the chat: ")
                                : QStringLiteral("Could not archive the chat: "))
                      + failure);
    rebuild();
}

QCoro::QmlTask ChatsTabController::deleteChat(const QString &conversationId)
{
    return asQml(deleteTask(conversationId));
}

QCoro::Task<bool> ChatsTabController::deleteTask(QString conversationId)
{
    QPointer<ChatsTabController> self(this);
    const auto c = find(conversationId);
    const QString name = c ? c->displayName() : QString();
    const bool deleted = co_await m_deps.conversations().deleteConversation(conversationId);
    if (deleted && self)
        Q_EMIT notice(ChatListRules::deletedNotice(name));
    co_return deleted;
}

QCoro::QmlTask ChatsTabController::savePasscode(const QString &passcode)
{
    return asQml(savePasscodeTask(passcode));
}

QCoro::Task<bool> ChatsTabController::savePasscodeTask(QString passcode)
{
    QPointer<ChatsTabController> self(this);
    if (!ChatListRules::passcodeProblem(passcode).isEmpty())
        co_return false;
    if (m_deps.lock().hasPasscode()) {
        Q_EMIT failed(QStringLiteral("A PIN is set already: change it in Lock Settings"));
        co_return false;
    }
    try {
        co_await m_deps.lock().setPasscode(passcode);
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT failed(QStringLiteral("Could not save the passcode: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

QString ChatsTabController::deleteQuestion(const QString &conversationId) const
{
    const auto c = find(conversationId);
    return ChatListRules::deleteQuestion(c ? c->displayName() : QString());
}

} // namespace nolu
