#pragma once

// The single poller of the service's event feed. While polling it asks for the
// events after a time cursor every 3 s and hands each event to the global
// listeners, then to the listeners of the event's conversation.

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace nolu {

class ApiClient;

using EventListener = std::function<void(const QJsonObject &event)>;

// A registration; removing it takes away exactly that registration.
class EventListenerHandle {
public:
    EventListenerHandle() = default;
    bool isValid() const { return m_id != 0; }
    quint64 id() const { return m_id; }
    bool operator==(const EventListenerHandle &) const = default;

private:
    friend class EventPollingService;
    explicit EventListenerHandle(quint64 id) : m_id(id) {}
    quint64 m_id = 0;
};

class EventPollingService : public QObject {
    Q_OBJECT
public:
    static EventPollingService &instance();
    explicit EventPollingService(QObject *parent = nullptr);

    void setApiClient(ApiClient *client) { m_apiClient = client; }
    ApiClient *apiClient() const { return m_apiClient; }

    void start();
    void stop();
    void resetSince();

    // With an owner, one global registration per owner (a second add gives the
    // first handle back), and the owner's registrations go when it is destroyed.
    EventListenerHandle addGlobalListener(EventListener listener, QObject *owner = nullptr);
    void removeGlobalListener(const EventListenerHandle &handle);
    EventListenerHandle addConversationListener(const QString &conversationId, EventListener listener,
                                                QObject *owner = nullptr);
    // Removes every registration of `owner`.
    void removeAllFor(QObject *owner);
    void removeConversationListener(const QString &conversationId, const EventListenerHandle &handle);

    bool isPolling() const { return m_isPolling; }
    qint64 since() const { return m_since; }
    int globalListenerCount() const { return int(m_global.size()); }
    int conversationListenerCount(const QString &conversationId) const;
    bool hasTimer() const { return m_timer != nullptr; }

    // Tests shorten the period.
    void setPeriod(std::chrono::milliseconds period) { m_period = period; }

    // One poll, as a tick runs it (public so tests can drive it without
    // waiting); nothing while one is running.
    void pollOnce();
    bool isPollRunning() const { return m_pollRunning; }

    // Reads the conversation id an event names ("" when none).
    static QString conversationIdOf(const QJsonObject &event);

Q_SIGNALS:
    // After an answer has been dispatched (tests wait on it).
    void pollFinished();

private:
    struct Registration {
        quint64 id;
        EventListener listener;
        QObject *owner = nullptr;
    };
    QCoro::Task<> poll();
    void dispatch(const QJsonArray &events);
    void watchOwner(QObject *owner);
    static void callIsolated(const Registration &r, const QJsonObject &event);

    QPointer<ApiClient> m_apiClient;
    std::unique_ptr<QTimer> m_timer;
    qint64 m_since = 0;
    bool m_isPolling = false;
    bool m_pollRunning = false;
    // Moves on at every start and stop: an answer of an earlier session (a
    // poll still in flight at sign-out) sets no cursor and reaches no one.
    quint64 m_session = 0;
    std::chrono::milliseconds m_period{3000};
    quint64 m_nextId = 1;
    QList<Registration> m_global;
    QHash<QString, QList<Registration>> m_conversations;
    QList<QObject *> m_watchedOwners;
};

} // namespace nolu
