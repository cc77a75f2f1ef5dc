/*
 * Repeats a request for new events and hands each event to the registered listeners. A single-shot
 * timer calls pollOnce, which spawns the poll coroutine; that asks for what came after m_since,
 * moves the cursor, dispatches, and arms the timer again on its way out while polling is on.
 * m_session ties an answer to the start that asked for it. The client has to be set before the
 * first tick, because only a poll that ran arms the timer again.
 */
#include "core/services/EventPollingService.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiException.h"
#include "core/async/Async.h"

#include <QDateTime>

#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>

Q_LOGGING_CATEGORY(lcEvents, "nolu.events")

namespace nolu {

namespace {
qint64 nowSeconds()
{
    return async::Clock::instance().nowMs() / 1000;
}

// Gives a value only for a JSON number without a fraction: 1700000000 passes, 1700000000.5 fails
// the round trip through qint64, and the string "17" fails the type test.
std::optional<qint64> integerOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}
} // namespace

EventPollingService &EventPollingService::instance()
{
    static EventPollingService *service = new EventPollingService;
    return *service;
}

EventPollingService::EventPollingService(QObject *parent) : QObject(parent) {}

void EventPollingService::start()
{
    if (m_isPolling)
        return;
    m_isPolling = true;
    ++m_session;
    // The cursor begins 30 s back so that events from just before the start are still asked for:
    // at clock second 1000 the first poll sends since=970.
    m_since = nowSeconds() - 30;
    // Single shot, armed again when a poll ends: one poll at a time, so an
    // answer is never fetched and handed on twice by overlapping requests.
    m_timer = std::make_unique<QTimer>();
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_period);
    connect(m_timer.get(), &QTimer::timeout, this, &EventPollingService::pollOnce);
    // A poll of the previous session may still be waiting for its answer. When it ends, its guard
    // finds polling on and arms this new timer, so the cycle goes on without a start here.
    if (!m_pollRunning)
        m_timer->start();
    qCDebug(lcEvents).noquote() << "[EventPolling] Started. since=" + QString::number(m_since);
}

void EventPollingService::stop()
{
    m_isPolling = false;
    ++m_session;
    // A poll in flight is not cancelled: its answer fails the session test, and its guard finds
    // polling off and arms nothing. Registrations stay for the next start.
    m_timer.reset();
    qCDebug(lcEvents).noquote() << "[EventPolling] Stopped.";
}

void EventPollingService::resetSince()
{
    // Back to 5 s ago, never forward: a cursor that is older still (the
    // service was unreachable for a while) has events to hand on first.
    m_since = std::min(m_since, nowSeconds() - 5);
}

void EventPollingService::watchOwner(QObject *owner)
{
    if (!owner || m_watchedOwners.contains(owner))
        return;
    m_watchedOwners.append(owner);
    // destroyed is emitted from the QObject destructor, when the owner's derived parts are gone,
    // so the pointer may only be compared, not used.
    connect(owner, &QObject::destroyed, this, [this, owner] { removeAllFor(owner); });
}

EventListenerHandle EventPollingService::addGlobalListener(EventListener listener, QObject *owner)
{
    if (owner) {
        // The listener passed in is dropped when the owner already has one; to replace it, remove
        // the old one first.
        for (const auto &r : m_global)
            if (r.owner == owner)
                return EventListenerHandle(r.id);
    }
    const quint64 id = m_nextId++;
    m_global.append({id, std::move(listener), owner});
    watchOwner(owner);
    return EventListenerHandle(id);
}

void EventPollingService::removeGlobalListener(const EventListenerHandle &handle)
{
    for (qsizetype i = 0; i < m_global.size(); ++i) {
        // Ids count up from 1, so a default handle, whose id is 0, matches nothing.
        if (m_global[i].id == handle.id()) {
            m_global.removeAt(i);
            return;
        }
    }
}

EventListenerHandle EventPollingService::addConversationListener(const QString &conversationId,
                                                                 EventListener listener, QObject *owner)
{
    const quint64 id = m_nextId++;
    m_conversations[conversationId].append({id, std::move(listener), owner});
    watchOwner(owner);
    return EventListenerHandle(id);
}

void EventPollingService::removeConversationListener(const QString &conversationId,
                                                     const EventListenerHandle &handle)
{
    auto it = m_conversations.find(conversationId);
    if (it == m_conversations.end())
        return;
    for (qsizetype i = 0; i < it->size(); ++i) {
        if ((*it)[i].id == handle.id()) {
            it->removeAt(i);
            break;
        }
    }
    // Keeps the hash to conversations that have listeners. The iterator is still good, since
    // removeAt changed the list and not the hash.
    if (it->isEmpty())
        m_conversations.erase(it);
}

void EventPollingService::removeAllFor(QObject *owner)
{
    if (!owner)
        return;
    m_global.removeIf([owner](const Registration &r) { return r.owner == owner; });
    for (auto it = m_conversations.begin(); it != m_conversations.end();) {
        it->removeIf([owner](const Registration &r) { return r.owner == owner; });
        it = it->isEmpty() ? m_conversations.erase(it) : std::next(it);
    }
    m_watchedOwners.removeAll(owner);
}

int EventPollingService::conversationListenerCount(const QString &conversationId) const
{
    return int(m_conversations.value(conversationId).size());
}

QString EventPollingService::conversationIdOf(const QJsonObject &event)
{
    const QJsonValue payloadValue = event.value(QLatin1String("payload"));
    if (!payloadValue.isObject())
        return {};
    const QJsonObject payload = payloadValue.toObject();
    // The first key holding a string, number or boolean decides, even with an empty string; null,
    // an object or an array passes on to the next key.
    for (const char *key : {"conversation_id", "conversation_uuid"}) {
        const QJsonValue v = payload.value(QLatin1String(key));
        if (v.isString())
            return v.toString();
        // 17 significant digits tell any two doubles apart: 1234567 stays "1234567", where the
        // default of six would give "1.23457e+06".
        if (v.isDouble())
            return QString::number(v.toDouble(), 'g', 17);
        if (v.isBool())
            return v.toBool() ? QString::fromUtf8("true") : QString::fromUtf8("false");
    }
    return {};
}

void EventPollingService::pollOnce()
{
    if (!m_isPolling || !m_apiClient || m_pollRunning)
        return;
    async::spawn(poll(), "EventPolling");
}

QCoro::Task<> EventPollingService::poll()
{
    QPointer<EventPollingService> self(this);
    m_pollRunning = true;
    // Runs on each way out, failed requests included; without it the first error would end the
    // polling.
    const auto rearm = qScopeGuard([self] {
        if (!self)
            return;
        self->m_pollRunning = false;
        if (self->m_isPolling && self->m_timer)
            self->m_timer->start();
    });
    QPointer<ApiClient> client = m_apiClient;
    const quint64 session = m_session;
    QJsonObject envelope;
    try {
        QVariantMap query;
        query.insert(QString::fromUtf8("since"), QString::number(m_since));
        envelope = co_await client->get(QString::fromUtf8("/events/poll"), query);
    } catch (const ApiException &e) {
        // A failed poll leaves m_since alone, so the next one asks for the same stretch again. An
        // error without a status counts as 0 and is not logged.
        if (e.statusCode().value_or(0) >= 500)
            qCDebug(lcEvents).noquote() << "[EventPolling] Server error: " + e.toString();
        co_return;
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    if (session != m_session) {
        qCDebug(lcEvents).noquote() << "[EventPolling] Answer of an ended session dropped.";
        co_return;
    }

    const qint64 now = nowSeconds();
    const QJsonValue data = envelope.value(QLatin1String("data"));
    QJsonArray events;
    // next_since wins, then server_time; the local clock remains when neither is a whole number or
    // `data` is a bare list.
    qint64 cursor = now;
    if (data.isObject()) {
        const QJsonObject obj = data.toObject();
        if (obj.value(QLatin1String("events")).isArray())
            events = obj.value(QLatin1String("events")).toArray();
        if (auto next = integerOf(obj.value(QLatin1String("next_since"))))
            cursor = *next;
        else if (auto server = integerOf(obj.value(QLatin1String("server_time"))))
            cursor = *server;
    } else if (data.isArray()) {
        events = data.toArray();
    }
    // Set before dispatch, so that a listener calling resetSince moves the new cursor back; a
    // later assignment would overwrite that.
    m_since = cursor;
    dispatch(events);
    Q_EMIT pollFinished();
}

void EventPollingService::callIsolated(const Registration &r, const QJsonObject &event)
{
    // One failing listener must not cost the others, nor later events.
    try {
        r.listener(event);
    } catch (const std::exception &e) {
        qCWarning(lcEvents).noquote() << "[EventPolling] Listener failed:" << e.what();
    } catch (...) {
        qCWarning(lcEvents).noquote() << "[EventPolling] Listener failed";
    }
}

void EventPollingService::dispatch(const QJsonArray &events)
{
    for (const QJsonValue &value : events) {
        if (!value.isObject())
            continue;
        const QJsonObject event = value.toObject();
        const QString conversationId = conversationIdOf(event);
        qCDebug(lcEvents).noquote() << "[EventPolling] Event: " + event.value(QLatin1String("type")).toString()
                                           + " convId=" + conversationId;
        // A copy, because a listener may add or remove registrations while it runs; one removed
        // meanwhile is still called for this event.
        const auto global = m_global;
        for (const auto &r : global)
            callIsolated(r, event);
        // Looked up after the global listeners ran, so a registration one of them just made for
        // this conversation gets this event too.
        if (!conversationId.isEmpty() && m_conversations.contains(conversationId)) {
            const auto listeners = m_conversations.value(conversationId);
            for (const auto &r : listeners)
                callIsolated(r, event);
        }
    }
}

} // namespace nolu
