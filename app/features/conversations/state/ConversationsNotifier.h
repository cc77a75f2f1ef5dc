#pragma once

// The one holder of the user's conversation list for every screen that shows
// or picks conversations: the cached list at once, then the server's, kept
// fresh by a periodic refresh and by message and receipt events, newest first.
// It belongs to the signed-in user: sign-out starts it over, and nothing is
// read or fetched while nobody is signed in.

#include "core/async/Async.h"
#include "core/async/Coalesced.h"
#include "core/services/EventPollingService.h"
#include "features/conversations/models/ConversationModel.h"
#include "features/conversations/state/ConversationListModel.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QQmlEngine>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class ConversationRepository;

// An immutable value: loading (no list yet), data (the sorted list) or error
// (the first refresh failed while no list was shown).
struct ConversationsState {
    enum class Kind {
        Loading,
        Data,
        Error
    };
    Kind kind = Kind::Loading;
    QList<ConversationModel> conversations;
    QString error;
    // The failure's userMessage when it was an ApiException (the chat list shows it).
    std::optional<QString> apiUserMessage;

    bool hasData() const { return kind == Kind::Data; }
    static ConversationsState data(QList<ConversationModel> list) { return {Kind::Data, std::move(list), {}, {}}; }
    static ConversationsState failure(QString text, std::optional<QString> apiUserMessage = std::nullopt)
    {
        return {Kind::Error, {}, std::move(text), std::move(apiUserMessage)};
    }
};

class ConversationsNotifier : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ConversationsNotifier)
    QML_SINGLETON
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(nolu::ConversationListModel *model READ model CONSTANT)

public:
    static constexpr std::chrono::milliseconds kRefreshPeriod{10000};
    using SignedIn = std::function<bool()>;

    ConversationsNotifier(ConversationRepository &repository, EventPollingService &poller, SignedIn signedIn,
                          std::chrono::milliseconds refreshPeriod = kRefreshPeriod, QObject *parent = nullptr);
    ~ConversationsNotifier() override;

    static ConversationsNotifier *create(QQmlEngine *, QJSEngine *);

    const ConversationsState &state() const { return m_state; }
    bool loading() const { return m_state.kind == ConversationsState::Kind::Loading; }
    bool hasError() const { return m_state.kind == ConversationsState::Kind::Error; }
    QString errorMessage() const { return m_state.error; }
    ConversationListModel *model() { return &m_model; }

    // Never fail.
    QCoro::Task<> refresh();
    QCoro::Task<> load();
    // None on failure.
    QCoro::Task<std::optional<ConversationModel>> createOrGetPrivate(QString userId);
    // True when the service confirmed; the entry goes from the list at once either way.
    QCoro::Task<bool> deleteConversation(QString conversationId);
    // The user left this group here: its entry goes from the list and the
    // cache at once, so its open chat closes now rather than on the next refresh.
    QCoro::Task<> forgetLeftGroup(QString conversationId);
    // Left by this user from this desktop (its chat closes without a notice).
    bool leftHere(const QString &conversationId) const { return m_leftHere.contains(conversationId); }
    void dispose();

    // Sign-out or another user's sign-in: back to loading, answers in flight dropped.
    void reset();

    Q_INVOKABLE QCoro::QmlTask loadList();
    Q_INVOKABLE QCoro::QmlTask refreshList();
    Q_INVOKABLE QCoro::QmlTask deleteConversationById(const QString &conversationId);
    // Resolves to the conversation's id, or an empty text on failure.
    Q_INVOKABLE QCoro::QmlTask openPrivateWith(const QString &userId);

    void setRefreshPeriod(std::chrono::milliseconds period);

    // The conversation the user is reading now (on screen, window active), or
    // none: its row shows no unread count, whatever a refresh brings, since
    // the chat reports it read.
    void setReadingConversation(const QString &conversationId);
    QString readingConversation() const { return m_reading; }

    // Newest first by the last message's time, else the update time, else "".
    static QString sortKey(const ConversationModel &conversation);
    static QList<ConversationModel> sorted(QList<ConversationModel> list);

    // Requests to the service for the list so far (tests count them).
    quint64 refreshRequests() const { return m_nextRefresh; }

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> initCache();
    QCoro::Task<> fetchOnce();
    void onEvent(const QJsonObject &event);
    void publish(ConversationsState state);
    QList<ConversationModel> currentList() const;
    // Makes every refresh started before now unable to publish.
    void supersedeRefreshes() { m_appliedRefresh = m_nextRefresh; }

    ConversationRepository &m_repository;
    EventPollingService &m_poller;
    SignedIn m_signedIn;
    ConversationsState m_state;
    // The digest (answerDigest) of the list answer whose conversations
    // m_state holds unchanged; empty once anything else was published.
    QByteArray m_shownAnswer;
    QByteArray m_cachedAnswer; // the answer the cache was last written with
    static QList<ConversationModel> asShown(QList<ConversationModel> list, const QString &reading);
    QSet<QString> m_leftHere;
    static QByteArray answerDigest(const QByteArray &body);
    ConversationListModel m_model;
    QTimer m_refreshTimer;
    EventListenerHandle m_listener;
    bool m_disposed = false;
    QString m_reading;
    // The request that answers the asks made while one runs.
    async::Coalesced m_refreshes;
    // Refreshes are numbered; an answer publishes only when it is newer than the last one published.
    quint64 m_nextRefresh = 0;
    quint64 m_appliedRefresh = 0;
    // Bumped by reset, so work of the previous user never publishes.
    async::Generation m_user;
};

ConversationsNotifier &conversationsProvider();

} // namespace nolu
