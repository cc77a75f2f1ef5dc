#pragma once

// The home screen's state and start-up: the tab, the conversation shown
// beside the list and the list pane's width (all kept across a change of
// layout), the start-up steps, the incoming call a notification left pending,
// "incoming_call" events of the feed and the silent update check.

#include "core/api/ApiClient.h" // EventPollingService keeps a QPointer to it
#include "core/services/EventPollingService.h"
#include "features/auth/models/UserModel.h"
#include "features/conversations/models/ConversationModel.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <chrono>
#include <functional>
#include <optional>

namespace nolu {

class CallServicePort;
class UpdateCheckPort;

// What the screen reaches; tests put their own in place before a screen is made.
struct HomeDeps {
    std::function<QCoro::Task<>()> chatLockInit;
    std::function<void()> ensureContactNames;
    std::function<QCoro::Task<>()> loadConversations;
    std::function<QCoro::Task<>()> checkAuth;
    std::function<QCoro::Task<>()> contactNamesInit;
    std::function<void(QQuickItem *)> shareReady;
    std::function<std::optional<QVariantMap>()> takePendingCall;
    std::function<QString()> ownUserId; // the memory copy, without waiting
    std::function<CallServicePort *()> callService;
    std::function<QCoro::Task<QVariant>(QString path, QVariantMap extras)> push;
    std::function<EventListenerHandle(EventListener, QObject *)> addGlobalListener;
    std::function<void(const EventListenerHandle &)> removeGlobalListener;
    std::function<UpdateCheckPort &()> updateCheck;
    std::function<std::optional<ConversationModel>(const QString &id)> findConversation;
    // Whether the loaded conversation list holds the id; none while no list is loaded.
    std::function<std::optional<bool>(const QString &id)> isListed;
    // Whether this user left the group here (its chat then closes quietly).
    std::function<bool(const QString &id)> leftHere;
    // The clipboard, for text typed into a chat that went away.
    std::function<void(const QString &text)> copyToClipboard;
    // Calls `changed` whenever the conversation list changes.
    std::function<void(QObject *context, std::function<void()> changed)> watchConversations;
    // The user's own conversation (SavedMessages::find); none when there is none.
    std::function<QCoro::Task<std::optional<QString>>()> findSavedMessages;
    std::function<std::optional<UserModel>()> currentUser;
    // Calls `changed` whenever the signed-in user may have changed.
    std::function<void(QObject *context, std::function<void()> changed)> watchUser;
    std::function<QDateTime()> now;
    std::chrono::milliseconds updateDelay{3000};

    static HomeDeps system();
    static HomeDeps &current();
};

class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedTab READ selectedTab WRITE selectTab NOTIFY selectedTabChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY wideChanged)
    Q_PROPERTY(double listPaneWidth READ listPaneWidth NOTIFY listPaneWidthChanged)
    Q_PROPERTY(QString selectedConversationId READ selectedConversationId NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap chatArguments READ chatArguments NOTIFY selectionChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString userPhoto READ userPhoto NOTIFY userChanged)

public:
    explicit HomeController(QObject *parent = nullptr);
    HomeController(HomeDeps deps, QObject *parent = nullptr);
    ~HomeController() override;

    int selectedTab() const { return m_selectedTab; }
    void selectTab(int tab);
    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double width);
    bool wide() const;
    double listPaneWidth() const { return m_listPaneWidth; }
    QString selectedConversationId() const { return m_selected ? m_selected->id : QString(); }
    bool hasSelection() const { return m_selected.has_value(); }
    QVariantMap chatArguments() const;
    QString userName() const { return m_userName; }
    QString userPhoto() const { return m_userPhoto; }

    // The start-up steps, in order; `screen` is the screen whose first frame
    // the after-frame steps wait for.
    Q_INVOKABLE void start(QQuickItem *screen);
    Q_INVOKABLE void dragHandle(double dx);
    // A conversation chosen in the list (already unlocked when locked).
    Q_INVOKABLE void selectConversation(const QString &conversationId);
    // Back to the welcome pane (Escape in the open chat).
    Q_INVOKABLE void closeConversation();
    // Where the open chat's reader is (the message at the top of its view;
    // empty at its newest), so the chat built anew by a change of layout
    // shows the same place. Another chat, or none, forgets it.
    // The reader's place in the open chat: the message at the top of its
    // view and how far into it the view's top lies ("" at the newest).
    Q_INVOKABLE void keepChatPlace(const QString &conversationId, const QString &topMessageId, double offset = 0);
    Q_INVOKABLE QString chatPlace(const QString &conversationId) const;
    Q_INVOKABLE double chatPlaceOffset(const QString &conversationId) const;
    Q_INVOKABLE void openPath(const QString &path);
    // After selectedChatGone: keeps what was typed there on the clipboard and
    // tells the user the chat went.
    Q_INVOKABLE void keepGoneDraft(const QString &draft);
    static inline const QString kChatGone = QStringLiteral("This chat is no longer available");
    // The welcome pane's "Saved Messages" chip.
    Q_INVOKABLE void openSavedMessages();
    QCoro::Task<> openSavedMessagesTask();

    void checkPendingIncomingCall();
    void handleGlobalEvent(const QJsonObject &event);
    void onFirstFrame();

Q_SIGNALS:
    void selectedTabChanged();
    void windowWidthChanged();
    void wideChanged();
    void listPaneWidthChanged();
    void selectionChanged();
    void userChanged();
    // The lock and archive lists were loaded: the chat list filters again.
    void lockListsLoaded();
    void failed(const QString &text);
    // The open chat went elsewhere (deleted, left): emitted before its pane closes.
    void selectedChatGone();
    void notice(const QString &text);

private:
    void refreshUser();
    void dropGoneSelection();
    void watchFirstFrame(QQuickWindow *window);
    void watchFramesForBenchmarks(QQuickWindow *window);
    void push(const QString &path, const QVariantMap &extras);

    HomeDeps m_deps;
    QPointer<QQuickItem> m_screen;
    int m_selectedTab = 0;
    double m_windowWidth = 0;
    double m_listPaneWidth;
    std::optional<ConversationModel> m_selected;
    QString m_placeChat;
    QString m_placeMessage;
    double m_placeOffset = 0;
    QString m_userName = QStringLiteral("User");
    QString m_userPhoto;
    EventListenerHandle m_listener;
    bool m_started = false;
    bool m_opening = false;
    bool m_firstFrameSeen = false;
    QMetaObject::Connection m_frame;
};

} // namespace nolu
