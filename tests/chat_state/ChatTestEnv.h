/*
 * Builds what a chat test runs on: a started fake service, a signed-in client with its
 * repositories and event feed, and caches that record each change or fail. A test creates ChatEnv,
 * seeds messages straight into the service's state, takes a holder from chat(), and drives it with
 * loadMessages, pollEvents or hand-made events. The sign-in token belongs to the whole process, so
 * signInAs decides whom a client's next request speaks for. Clients and holders are built on plain
 * pointers into the environment, so they have to be destroyed before it.
 */
#pragma once

// A chat against the fake service: two users in one private conversation,
// the signed-in user's client, and holders built on it with short periods.

#include "api/ApiTestEnv.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/database/BoxDatabase.h"
#include "core/database/BoxLock.h"
#include "core/database/LocalDb.h"
#include "core/services/E2eeService.h"
#include "core/services/EventPollingService.h"
#include "core/services/MessageStatusService.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"
#include "features/chat/data/MessageRepository.h"
#include "features/chat/state/ChatMessageCache.h"
#include "features/chat/state/ChatNotifier.h"
#include "features/conversations/data/ConversationRepository.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace nolu::test {

// The service's stored copy of a message, or null.
inline FakeMessage *stored(FakeService &fake, const QString &id)
{
    // Iterating by reference makes the result point at the service's own entry, so a test reads
    // its current status and content. Look it up again after messages are added, since a growing
    // list may move its entries.
    for (auto &m : fake.state().messages)
        if (m.id == id)
            return &m;
    return nullptr;
}

using namespace std::chrono_literals;

// A cache of one client's own, for two clients in one process. Each change
// is one step, as LocalDb's are; `writes` keeps every list it stored, so a
// test sees each state the cache went through.
class MemoryChatCache final : public ChatMessageCache {
public:
    // Each entry is a whole message list as it stood after a change. The conversation id is not
    // kept with it, so lists of several conversations would mix here in order of writing.
    QList<QVariantList> writes;

    QCoro::Task<QVariantList> getMessages(QString id) override { co_return m_lists.value(id); }
    QCoro::Task<> saveMessages(QString id, QVariantList list) override
    {
        store(id, list);
        co_return;
    }
    QCoro::Task<> upsertMessage(QString id, QVariantMap message) override
    {
        // An entry with the same id is overwritten where it stands, so an update never reorders
        // the list. With [a, b], storing a changed a gives [a', b], and storing c gives [a, b, c].
        QVariantList list = m_lists.value(id);
        const qsizetype at = find(list, message.value(QStringLiteral("id")));
        if (at >= 0)
            list[at] = message;
        else
            list << message;
        store(id, list);
        co_return;
    }
    QCoro::Task<> replaceMessage(QString id, QString replacedId, QVariantMap message) override
    {
        QVariantList list = m_lists.value(id);
        // Both positions are looked up before anything changes. They decide the outcome: the new
        // id present means update it and drop the old one, just the old one present means take its
        // place, and neither means append.
        const qsizetype own = find(list, message.value(QStringLiteral("id")));
        const qsizetype old = find(list, replacedId);
        if (own >= 0) {
            // Written before the removal, because removeAt shifts later entries and would make
            // this index stale. With [tmp, s1] and tmp replaced by s1, slot 1 is updated and slot
            // 0 removed, which leaves one s1.
            list[own] = message;
            if (old >= 0)
                list.removeAt(old);
        } else if (old >= 0) {
            list[old] = message;
        } else {
            list << message;
        }
        store(id, list);
        co_return;
    }
    QCoro::Task<> removeMessage(QString id, QString messageId) override
    {
        QVariantList list = m_lists.value(id);
        const qsizetype at = find(list, messageId);
        // An unknown id stores nothing, so `writes` gains no entry for a removal that had no
        // effect.
        if (at >= 0) {
            list.removeAt(at);
            store(id, list);
        }
        co_return;
    }
    QCoro::Task<> mergePage(QString id, QVariantList page) override
    {
        // Stores the merged result as one write, even when the page changes nothing, so a test
        // sees no half-merged list in `writes`.
        store(id, mergedPage(m_lists.value(id), page));
        co_return;
    }
    QCoro::Task<> updateMessageStatus(QString id, QString messageId, QString status) override
    {
        QVariantList list = m_lists.value(id);
        const qsizetype at = find(list, messageId);
        // A status for a message that is not cached is dropped without a write; no entry is made
        // up for it.
        if (at < 0)
            co_return;
        // toMap() returns a copy, so the changed map has to be put back into the list before the
        // list is stored.
        QVariantMap m = list[at].toMap();
        m.insert(QStringLiteral("status"), status);
        list[at] = m;
        store(id, list);
    }

private:
    static qsizetype find(const QVariantList &list, const QVariant &id)
    {
        // The first match wins. Callers rely on -1 for "not there", and test for it before using
        // the index.
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].toMap().value(QStringLiteral("id")) == id)
                return i;
        return -1;
    }
    void store(const QString &id, const QVariantList &list)
    {
        // Every change passes through here, which keeps the last entry of `writes` equal to the
        // list just stored.
        m_lists.insert(id, list);
        writes << list;
    }
    QHash<QString, QVariantList> m_lists;
};

// A cache whose every step fails, as one whose box cannot be opened would if
// it let its failures through.
class ThrowingChatCache final : public ChatMessageCache {
public:
    // The co_return after each call to this is never reached, but it makes the override a
    // coroutine. The exception is therefore kept in the task and thrown where the task is awaited,
    // not at the call itself.
    [[noreturn]] static void fail() { throw std::runtime_error("box locked"); }
    QCoro::Task<QVariantList> getMessages(QString) override
    {
        fail();
        co_return {};
    }
    QCoro::Task<> saveMessages(QString, QVariantList) override
    {
        fail();
        co_return;
    }
    QCoro::Task<> upsertMessage(QString, QVariantMap) override
    {
        fail();
        co_return;
    }
    QCoro::Task<> replaceMessage(QString, QString, QVariantMap) override
    {
        fail();
        co_return;
    }
    QCoro::Task<> removeMessage(QString, QString) override
    {
        fail();
        co_return;
    }
    QCoro::Task<> mergePage(QString, QVariantList) override
    {
        fail();
        co_return;
    }
    QCoro::Task<> updateMessageStatus(QString, QString, QString) override
    {
        fail();
        co_return;
    }
};

// One signed-in client: its API client and what a chat holder needs.
struct ChatClient {
    // Declared first so that it is destroyed last, after the repositories and services that were
    // built on it.
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<MessageRepository> messages;
    std::unique_ptr<ConversationRepository> conversations;
    std::unique_ptr<MessageStatusService> status;
    std::unique_ptr<EventPollingService> events;
    // The cache and the crypto service are borrowed, not owned. Whoever creates the client keeps
    // both alive for as long as it and its holders are in use.
    ChatMessageCache *cache = nullptr;
    E2eeService *e2ee = nullptr;

    // `timeout`: how long a request may wait for its answer.
    ChatClient(const QString &baseUrl, ChatMessageCache *c, E2eeService *e,
               std::chrono::milliseconds timeout = std::chrono::seconds(25))
        : cache(c), e2ee(e)
    {
        ApiClientOptions options;
        options.baseUrl = baseUrl;
        options.sendTimeout = timeout;
        options.receiveTimeout = timeout;
        api = std::make_unique<ApiClient>(TokenStorage(), options);
        messages = std::make_unique<MessageRepository>(*api);
        conversations = std::make_unique<ConversationRepository>(*api);
        status = std::make_unique<MessageStatusService>(*api);
        events = std::make_unique<EventPollingService>();
        // The feed is built without a client, so this has to come before the first poll.
        events->setApiClient(api.get());
        events->setPeriod(1h); // driven by hand with pollOnce
    }
    ChatServices services() const
    {
        return {api.get(), conversations.get(), messages.get(), status.get(), events.get(), cache, e2ee};
    }
    // A holder with periods short enough for tests but slow enough to stay out
    // of the way (tests call pollNow when they want a tick).
    std::unique_ptr<ChatNotifier> chat(const QString &conversationId, const QString &userId) const
    {
        auto holder = std::make_unique<ChatNotifier>(services(), conversationId, userId);
        holder->setPollPeriod(1h);
        holder->setTypingClearDelay(150ms);
        return holder;
    }
    // Runs one event poll and waits for its answer.
    bool pollEvents()
    {
        // Polling is started on first use, so a test need not do it. The spy is made before
        // pollOnce so that the answer cannot be missed, and false means none came within three
        // seconds.
        if (!events->isPolling())
            events->start();
        QSignalSpy done(events.get(), &EventPollingService::pollFinished);
        events->pollOnce();
        return done.wait(3000);
    }
};

// The members are declared in order of need: the service first, and the client after the cache and
// crypto service it borrows. Each test makes its own, which gives it fresh ids and an empty local
// database.
class ChatEnv {
public:
    FakeService fake;
    std::unique_ptr<ApiTestEnv> env;
    std::unique_ptr<E2eeService> e2ee;
    LocalDbChatCache localCache;
    std::unique_ptr<ChatClient> client; // asha's
    Account asha, ben;
    QString chatId;

    ChatEnv()
    {
        // The order matters: the service must be running before its origin is asked for, and
        // LocalDb is reset before asha's account is selected in it.
        if (!fake.start())
            qFatal("fake service did not start");
        env = std::make_unique<ApiTestEnv>(fake.origin());
        LocalDb::resetForTesting();
        e2ee = std::make_unique<E2eeService>(QStringLiteral("test-salt"));
        asha = fake.addUser({.username = QStringLiteral("asha")});
        async::waitFor(LocalDb::useAccount(asha.id));
        ben = fake.addUser({.username = QStringLiteral("ben")});
        FakeConversation c;
        c.id = fake::newId();
        c.type = QStringLiteral("private");
        c.members = {asha.id, ben.id};
        c.createdBy = asha.id;
        fake.state().conversations.insert(c.id, c);
        chatId = c.id;
        signInAs(asha);
        client = std::make_unique<ChatClient>(fake.baseUrl(), &localCache, e2ee.get());
    }
    ~ChatEnv()
    {
        // The client goes first, so that it is gone before the database behind its cache is reset.
        client.reset();
        LocalDb::resetForTesting();
    }

    static void signInAs(const Account &account) { async::waitFor(TokenStorage().saveToken(account.token)); }

    std::unique_ptr<ChatNotifier> chat() const { return client->chat(chatId, asha.id); }

    // A message stored by the service, its text encrypted as a client sends it.
    QString seed(const QString &senderId, const QString &text, int secondsAgo = 0,
                 const QString &status = QStringLiteral("sent"))
    {
        // Appended directly to the service's state, without a request. A larger secondsAgo makes
        // an older message: 100 and 99 give two messages one second apart, the first one older.
        FakeMessage m;
        m.id = fake::newId();
        m.conversationId = chatId;
        m.senderId = senderId;
        m.type = QStringLiteral("text");
        m.content = e2ee->encryptMessage(text, chatId).value_or(QString());
        m.status = status;
        m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODateWithMs);
        fake.state().messages.append(m);
        return m.id;
    }

    // An event as the feed hands it on.
    QJsonObject event(const QString &type, QJsonObject payload) const
    {
        // A conversation id already in the payload is left alone, which lets a test address
        // another chat. The payload is a copy, so the caller's object stays unchanged.
        if (!payload.contains(QStringLiteral("conversation_id")))
            payload.insert(QStringLiteral("conversation_id"), chatId);
        QJsonObject e;
        e.insert(QStringLiteral("type"), type);
        e.insert(QStringLiteral("payload"), payload);
        return e;
    }

    // The service's form of a message, as pages and events carry it.
    QJsonObject messageJson(const QString &id, const QString &senderId, const QString &text,
                            const QString &status = QStringLiteral("sent")) const
    {
        QJsonObject sender;
        sender.insert(QStringLiteral("id"), senderId);
        QJsonObject m;
        m.insert(QStringLiteral("id"), id);
        m.insert(QStringLiteral("conversation_id"), chatId);
        m.insert(QStringLiteral("type"), QStringLiteral("text"));
        m.insert(QStringLiteral("content"), text);
        m.insert(QStringLiteral("status"), status);
        m.insert(QStringLiteral("created_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        m.insert(QStringLiteral("sender"), sender);
        return m;
    }

    // Reads LocalDb directly, so it shows what was really stored for the chat and not what the
    // holder has in its state.
    QVariantList cached() const { return async::waitFor(LocalDb::getMessages(chatId)); }
};

inline QStringList idsOf(const QList<MessageModel> &messages)
{
    QStringList ids;
    for (const auto &m : messages)
        ids << m.id;
    return ids;
}

inline QStringList textsOf(const QList<MessageModel> &messages)
{
    // A message without text gives an empty string, so positions still match those of the message
    // list.
    QStringList texts;
    for (const auto &m : messages)
        texts << m.text.value_or(QString());
    return texts;
}

inline QStringList statusesOf(const QList<MessageModel> &messages)
{
    QStringList statuses;
    for (const auto &m : messages)
        statuses << m.status;
    return statuses;
}

} // namespace nolu::test
