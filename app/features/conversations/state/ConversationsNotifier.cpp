#include "features/conversations/state/ConversationsNotifier.h"

#include "core/api/AnswerDigest.h"
#include "core/api/ApiException.h"
#include "core/api/ReadAside.h"
#include "core/database/LocalDb.h"
#include "core/di/Container.h"
#include "core/utils/ErrorText.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/conversations/data/ConversationRepository.h"

#include <QLoggingCategory>
#include <QCoroSignal>
#include <QPointer>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcConversations, "nolu.conversations")

namespace nolu {

namespace {
bool refreshesTheList(const QString &type)
{
    return type == QLatin1String("new_message") || type == QLatin1String("message_sent")
           || type == QLatin1String("message_delivered") || type == QLatin1String("message_read");
}

ConversationsState failureState(const std::exception_ptr &failed)
{
    try {
        if (failed)
            std::rethrow_exception(failed);
    } catch (const ApiException &e) {
        return ConversationsState::failure(errorText(e), e.userMessage());
    } catch (const std::exception &e) {
        return ConversationsState::failure(errorText(e));
    } catch (...) {
    }
    return ConversationsState::failure(QStringLiteral("unknown error"));
}
} // namespace

ConversationsNotifier::ConversationsNotifier(ConversationRepository &repository, EventPollingService &poller,
                                             SignedIn signedIn, std::chrono::milliseconds refreshPeriod,
                                             QObject *parent)
    : QObject(parent), m_repository(repository), m_poller(poller), m_signedIn(std::move(signedIn))
{
    async::spawn(initCache(), "ConversationsNotifier.initCache");
    QPointer<ConversationsNotifier> self(this);
    m_listener = m_poller.addGlobalListener(
        [self](const QJsonObject &event) {
            if (self)
                self->onEvent(event);
        },
        this);
    m_refreshTimer.setInterval(refreshPeriod);
    connect(&m_refreshTimer, &QTimer::timeout, this,
            [this] { async::spawn(refresh(), "ConversationsNotifier.refresh"); });
    m_refreshTimer.start();
}

ConversationsNotifier::~ConversationsNotifier()
{
    dispose();
}

ConversationsNotifier *ConversationsNotifier::create(QQmlEngine *, QJSEngine *)
{
    auto *notifier = &conversationsProvider();
    QQmlEngine::setObjectOwnership(notifier, QQmlEngine::CppOwnership);
    return notifier;
}

void ConversationsNotifier::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_refreshes.release();
    m_poller.removeGlobalListener(m_listener);
    m_refreshTimer.stop();
}

void ConversationsNotifier::setRefreshPeriod(std::chrono::milliseconds period)
{
    m_refreshTimer.setInterval(period);
}

QString ConversationsNotifier::sortKey(const ConversationModel &conversation)
{
    if (conversation.lastMessageAt)
        return *conversation.lastMessageAt;
    return conversation.updatedAt.value_or(QString());
}

QList<ConversationModel> ConversationsNotifier::sorted(QList<ConversationModel> list)
{
    // Plain text order, which orders ISO 8601 times of one form by time.
    std::stable_sort(list.begin(), list.end(), [](const ConversationModel &a, const ConversationModel &b) {
        return sortKey(a).compare(sortKey(b)) > 0;
    });
    return list;
}

void ConversationsNotifier::setReadingConversation(const QString &conversationId)
{
    if (conversationId == m_reading)
        return;
    m_reading = conversationId;
    // The next answer is read again: the count it gives is shown now.
    m_shownAnswer.clear();
    if (!m_reading.isEmpty() && m_state.hasData())
        publish(m_state);
}

QList<ConversationModel> ConversationsNotifier::asShown(QList<ConversationModel> list, const QString &reading)
{
    // The chat being read shows no unread count.
    if (!reading.isEmpty())
        for (ConversationModel &c : list)
            if (c.id == reading)
                c.unreadCount = 0;
    return list;
}

void ConversationsNotifier::publish(ConversationsState state)
{
    state.conversations = asShown(std::move(state.conversations), m_reading);
    // A group joined again is no longer one left here.
    if (!m_leftHere.isEmpty())
        for (const ConversationModel &c : state.conversations)
            m_leftHere.remove(c.id);
    m_state = std::move(state);
    m_shownAnswer.clear();
    m_model.setConversations(m_state.conversations);
    Q_EMIT stateChanged();
}

QList<ConversationModel> ConversationsNotifier::currentList() const
{
    return m_state.hasData() ? m_state.conversations : QList<ConversationModel>{};
}

void ConversationsNotifier::reset()
{
    m_user.next();
    m_cachedAnswer.clear();
    supersedeRefreshes();
    m_leftHere.clear();
    publish(ConversationsState{});
}

QCoro::Task<> ConversationsNotifier::initCache()
{
    QPointer<ConversationsNotifier> self(this);
    const quint64 user = m_user.current();
    if (m_signedIn && m_signedIn()) {
        try {
            const auto cached = co_await m_repository.getCachedConversationsAsync();
            if (self && m_user.isCurrent(user) && !cached.isEmpty() && loading())
                publish(ConversationsState::data(sorted(cached)));
        } catch (...) {
        }
    }
    if (self)
        co_await refresh();
}

QCoro::Task<> ConversationsNotifier::refresh()
{
    // The list is one user's: nothing to fetch for nobody.
    if (!m_signedIn || !m_signedIn())
        co_return;
    QPointer<ConversationsNotifier> self(this);
    // One request in flight and at most one more to follow it: every ask made
    // while one runs is answered by that next one, which starts after it.
    async::Coalesced::Job job = [this] { return fetchOnce(); };
    std::function<bool()> goOn = [self, this] { return self && !m_disposed && m_signedIn && m_signedIn(); };
    QCoro::Task<> run = m_refreshes.run(std::move(job), std::move(goOn));
    co_await std::move(run);
}

QByteArray ConversationsNotifier::answerDigest(const QByteArray &body)
{
    // An answer of megabytes (a long last message) is not held a second time to be compared.
    return api::answerDigest(body);
}

QCoro::Task<> ConversationsNotifier::fetchOnce()
{
    QPointer<ConversationsNotifier> self(this);
    const quint64 user = m_user.current();
    const quint64 number = ++m_nextRefresh;
    ConversationRepository &repository = m_repository; // this holder may be gone after an await
    std::optional<ApiAnswer> reply;
    std::exception_ptr failed;
    try {
        reply = co_await repository.fetchConversationsAnswer();
    } catch (...) {
        failed = std::current_exception();
    }
    if (!self || !m_user.isCurrent(user) || number <= m_appliedRefresh)
        co_return; // a newer answer is already shown
    m_appliedRefresh = number;
    // The periodic refresh mostly gets the very answer the list was made from:
    // then it is not even read.
    // It is skipped only when the list shown was made from it and the cache
    // holds it: a list shown but not cached (a chat added here) is cached
    // when the service's answer comes to equal it.
    const QByteArray digest = reply ? answerDigest(reply->body) : QByteArray();
    if (reply && !m_shownAnswer.isEmpty() && digest == m_shownAnswer && digest == m_cachedAnswer)
        co_return;
    const bool uncached = digest != m_cachedAnswer;
    std::optional<ConversationListAnswer> answer;
    if (reply) {
        // A large answer (a long last message, thousands of chats) is parsed
        // and read on the thread pool, so the list never stops frames.
        // What shows now, to tell there whether the answer changes the list.
        const std::optional<QList<ConversationModel>> shown =
            m_state.hasData() ? std::optional(m_state.conversations) : std::nullopt;
        // Named: GCC 12 mishandles a capturing lambda built inside a co_await expression.
        auto readList = [shown, uncached, reading = m_reading](const QJsonObject &envelope) {
            ConversationListAnswer read = ConversationRepository::readConversations(envelope);
            read.models = sorted(std::move(read.models));
            // A changed list is made ready for the cache there too (its
            // conversion costs as much as its reading); an answer that
            // changes nothing shown (a presence) and is cached already is
            // not written at all.
            if (!shown || uncached || asShown(read.models, reading) != *shown)
                read.prepareCacheFrame();
            return read;
        };
        try {
            answer = co_await api::readAside(*std::move(reply), std::move(readList));
        } catch (...) {
            failed = std::current_exception();
        }
        if (!self || !m_user.isCurrent(user) || number < m_appliedRefresh)
            co_return;
    }
    if (!answer) {
        if (!m_state.hasData())
            publish(failureState(failed));
        co_return;
    }
    QList<ConversationModel> next = std::move(answer->models); // sorted where it was read
    // An equal list publishes nothing (no view work), and is written to the
    // cache only when the cache does not hold it yet.
    if (!m_state.hasData() || m_state.conversations != asShown(next, m_reading))
        publish(ConversationsState::data(next));
    m_shownAnswer = digest;
    if (!uncached)
        co_return;
    // Only what is shown is cached: an older answer, or one for the user
    // before a sign-out, never reaches the cache.
    if (answer->cacheFrame)
        co_await repository.cachePreparedConversations(*std::move(answer->cacheFrame));
    else
        co_await repository.cacheConversations(answer->raw());
    if (self && m_user.isCurrent(user))
        m_cachedAnswer = digest;
}

QCoro::Task<> ConversationsNotifier::load()
{
    if (!m_signedIn || !m_signedIn())
        co_return;
    const auto cached = m_repository.getCachedConversations();
    if (!cached.isEmpty())
        publish(ConversationsState::data(sorted(cached)));
    else
        publish(ConversationsState{});
    co_await refresh();
}

void ConversationsNotifier::onEvent(const QJsonObject &event)
{
    const QString type = event.value(QLatin1String("type")).toString();
    if (!refreshesTheList(type))
        return;
    qCDebug(lcConversations).noquote() << QStringLiteral("[ConversationsNotifier] Refresh triggered by event: ") + type;
    async::spawn(refresh(), "ConversationsNotifier.refresh");
}

QCoro::Task<std::optional<ConversationModel>> ConversationsNotifier::createOrGetPrivate(QString userId)
{
    QPointer<ConversationsNotifier> self(this);
    const quint64 user = m_user.current();
    try {
        const ConversationModel conversation = co_await m_repository.createPrivate(userId);
        if (!self)
            co_return conversation;
        if (m_user.isCurrent(user)) {
            const QList<ConversationModel> current = currentList();
            const bool listed = std::any_of(current.begin(), current.end(),
                                            [&](const ConversationModel &c) { return c.id == conversation.id; });
            if (!listed) {
                QList<ConversationModel> next{conversation};
                next.append(current);
                supersedeRefreshes();
                publish(ConversationsState::data(sorted(next)));
            }
            async::spawn(refresh(), "ConversationsNotifier.refresh");
        }
        co_return conversation;
    } catch (const std::exception &e) {
        qCDebug(lcConversations).noquote()
            << QStringLiteral("[ConversationsNotifier] createOrGetPrivate error: ") + errorText(e);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ConversationsNotifier::deleteConversation(QString conversationId)
{
    ConversationRepository &repository = m_repository; // this holder may be gone after an await
    QList<ConversationModel> remaining = currentList();
    remaining.removeIf([&](const ConversationModel &c) { return c.id == conversationId; });
    supersedeRefreshes();
    publish(ConversationsState::data(remaining));

    // The one row goes from the stored list; the rows its filtered read
    // leaves out stay.
    m_cachedAnswer.clear(); // the cache holds no answer whole now
    if (LocalDb::initialized())
        co_await LocalDb::removeConversation(conversationId);

    try {
        co_await repository.deleteConversation(conversationId);
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcConversations).noquote()
            << QStringLiteral("[ConversationsNotifier] deleteConversation error: ") + errorText(e);
    }
    co_return false;
}

QCoro::Task<> ConversationsNotifier::forgetLeftGroup(QString conversationId)
{
    QList<ConversationModel> remaining = currentList();
    remaining.removeIf([&](const ConversationModel &c) { return c.id == conversationId; });
    m_leftHere.insert(conversationId);
    supersedeRefreshes();
    publish(ConversationsState::data(remaining));
    m_cachedAnswer.clear(); // the cache holds no answer whole now
    if (LocalDb::initialized())
        co_await LocalDb::removeConversation(conversationId);
}

QCoro::QmlTask ConversationsNotifier::loadList()
{
    return [](ConversationsNotifier *self) -> QCoro::Task<QVariant> {
        co_await self->load();
        co_return QVariant();
    }(this);
}

QCoro::QmlTask ConversationsNotifier::refreshList()
{
    return [](ConversationsNotifier *self) -> QCoro::Task<QVariant> {
        co_await self->refresh();
        co_return QVariant();
    }(this);
}

QCoro::QmlTask ConversationsNotifier::deleteConversationById(const QString &conversationId)
{
    return [](ConversationsNotifier *self, QString id) -> QCoro::Task<QVariant> {
        const bool ok = co_await self->deleteConversation(id);
        co_return QVariant(ok);
    }(this, conversationId);
}

QCoro::QmlTask ConversationsNotifier::openPrivateWith(const QString &userId)
{
    return [](ConversationsNotifier *self, QString id) -> QCoro::Task<QVariant> {
        const auto conversation = co_await self->createOrGetPrivate(id);
        co_return QVariant(conversation ? conversation->id : QString());
    }(this, userId);
}

ConversationsNotifier &conversationsProvider()
{
    return Container::instance().resolve<ConversationsNotifier>([] {
        AuthNotifier &auth = authProvider();
        auto notifier = std::make_unique<ConversationsNotifier>(
            conversationRepositoryProvider(), EventPollingService::instance(),
            [&auth] { return auth.authenticated(); });
        QObject::connect(&auth, &AuthNotifier::perUserStateReset, notifier.get(), &ConversationsNotifier::reset);
        return notifier;
    });
}

} // namespace nolu
