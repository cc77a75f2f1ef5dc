#pragma once

// The application's router: a page stack of matched locations, navigated with
// go / push / replace / pop, with the sign-in redirect run before every
// navigation and again when RouterNotifier asks. A QML StackView follows it
// (RouterView.qml) through the page signals below.

#include "core/router/AuthStatus.h"
#include "core/router/RouteTable.h"

#include <QCoroQmlTask>
#include <QCoroSignal>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

namespace nolu {

class RouterNotifier;

class RouterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
class PageCompletion : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QVariant result;
    void complete(const QVariant &value)
    {
        if (done)
            return;
        done = true;
        result = value;
        Q_EMIT closed();
    }
Q_SIGNALS:
    void closed();
};
} // namespace detail

struct RouterPage {
    quint64 key = 0;
    RouteMatch match;
    QVariantMap extras;
    std::shared_ptr<detail::PageCompletion> completion;

    // What the view needs: {"key", "location", "screen", "source", "arguments"}.
    QVariantMap toVariant() const;
};

class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY stackChanged)
    Q_PROPERTY(QString screen READ screen NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
public:
    static constexpr int kRedirectLimit = 5;
    static inline const QString kInitialLocation = QStringLiteral("/");

    // Builds the router and opens the initial location.
    explicit Router(AuthStatus &auth, QObject *parent = nullptr);
    ~Router() override;

    // Replaces the whole stack by the target's page.
    Q_INVOKABLE void go(const QString &location, const QVariantMap &extras = {});
    // Puts the target's page on top; completes with the value it is popped
    // with (null when it is closed otherwise, or never opened).
    QCoro::Task<QVariant> push(const QString &location, const QVariantMap &extras = {});
    // Puts a screen that has no route of its own on top (the web page screen);
    // `file` is relative to the module root, the location stays the one below.
    QCoro::Task<QVariant> pushScreen(const QString &screen, const QString &file, const QVariantMap &arguments = {});
    Q_INVOKABLE QCoro::QmlTask pushScreenPage(const QString &screen, const QString &file, const QVariantMap &arguments = {});
    // Puts the target's page in place of the top page.
    Q_INVOKABLE void replace(const QString &location, const QVariantMap &extras = {});
    // Closes the top page; throws RouterError "There is nothing to pop" when
    // no page lies beneath it.
    void pop(const QVariant &result = {});
    // Runs the redirect again for the current location.
    void refresh();

    // Hold on a public route: while one is set for `path`, a signed-in user on
    // that route is not redirected, so a sign-in flow can finish on its own
    // screen (the profile step that follows a code check or a registration).
    // Set it before the request that signs in; release it when the flow is
    // done, when the user leaves, and when the screen closes. Releasing runs
    // the redirect again. Holds are counted per handle; releasing an unknown
    // or released handle does nothing.
    //
    //   const int hold = Router.setHold("/login")   // before verifyOtp
    //   ...                                         // profile step stays
    //   Router.releaseHold(hold)                    // redirect runs again
    Q_INVOKABLE int setHold(const QString &path);
    Q_INVOKABLE void releaseHold(int handle);
    bool isHeld(const QString &path) const;

    // QML forms of push and pop.
    Q_INVOKABLE QCoro::QmlTask pushPage(const QString &location, const QVariantMap &extras = {});
    Q_INVOKABLE bool popPage(const QVariant &result = {});
    Q_INVOKABLE bool canPop() const { return m_pages.size() > 1; }

    QString location() const;
    QString screen() const;
    int depth() const { return int(m_pages.size()); }
    const QList<RouterPage> &pages() const { return m_pages; }
    Q_INVOKABLE QVariantList pageList() const;
    RouterNotifier &notifier() { return *m_notifier; }

    static Router *create(QQmlEngine *, QJSEngine *);

Q_SIGNALS:
    void stackChanged();
    // For the view: exactly one of these per navigation.
    void pagePushed(const QVariantMap &page);
    void pagePopped();
    void topReplaced(const QVariantMap &page);
    void stackReset(const QVariantMap &page);

private:
    // The match after the redirect; `redirected` tells whether it moved.
    RouteMatch resolve(const QString &location, const QVariantMap &extras, bool *redirected) const;
    RouterPage makePage(RouteMatch match, const QVariantMap &extras);
    QCoro::Task<QVariant> pushPrepared(RouterPage page);
    void resetTo(RouterPage page);
    void closePages(QList<RouterPage> pages);

    AuthStatus &m_auth;
    std::unique_ptr<RouterNotifier> m_notifier;
    QList<RouterPage> m_pages;
    quint64 m_nextKey = 1;
    QHash<int, QString> m_holds;
    int m_nextHold = 1;
};

// The router of the application (created on first use).
Router &routerProvider();

} // namespace nolu
