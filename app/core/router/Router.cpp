#include "core/router/Router.h"

#include "core/di/Container.h"
#include "core/router/RouterNotifier.h"

#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcRouter, "nolu.router")

namespace nolu {

namespace {
std::function<std::unique_ptr<AuthStatus>()> &authStatusFactory()
{
    static std::function<std::unique_ptr<AuthStatus>()> factory;
    return factory;
}
} // namespace

void setAuthStatusFactory(std::function<std::unique_ptr<AuthStatus>()> factory)
{
    authStatusFactory() = std::move(factory);
}

AuthStatus &authStatusProvider()
{
    return Container::instance().resolve<AuthStatus>([]() -> std::unique_ptr<AuthStatus> {
        if (!authStatusFactory())
            throw std::logic_error("no sign-in state installed");
        return authStatusFactory()();
    });
}

Router &routerProvider()
{
    return Container::instance().resolve<Router>([] { return std::make_unique<Router>(authStatusProvider()); });
}

QVariantMap RouterPage::toVariant() const
{
    return {
        {QStringLiteral("key"), key},
        {QStringLiteral("location"), match.location},
        {QStringLiteral("screen"), match.screen},
        {QStringLiteral("source"), QStringLiteral("qrc:/Nolu/App/") + match.file},
        {QStringLiteral("arguments"), match.arguments},
    };
}

Router::Router(AuthStatus &auth, QObject *parent)
    : QObject(parent), m_auth(auth), m_notifier(std::make_unique<RouterNotifier>(auth))
{
    connect(m_notifier.get(), &RouterNotifier::refreshRequested, this, &Router::refresh);
    go(kInitialLocation);
}

Router::~Router()
{
    closePages(std::exchange(m_pages, {}));
}

Router *Router::create(QQmlEngine *, QJSEngine *)
{
    auto *router = &routerProvider();
    QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
    return router;
}

RouteMatch Router::resolve(const QString &location, const QVariantMap &extras, bool *redirected) const
{
    QString current = location;
    int hops = 0;
    for (;;) {
        const QString path = ParsedLocation::parse(current).path;
        if (m_auth.kind() == AuthKind::Authenticated && isHeld(path))
            break;
        const auto target = RouteTable::redirect(m_auth.kind(), path);
        if (!target || *target == current)
            break;
        if (++hops > kRedirectLimit) {
            qCWarning(lcRouter) << "redirect limit reached";
            *redirected = true;
            return RouteTable::notFound(location);
        }
        current = *target;
    }
    *redirected = hops > 0;
    return RouteTable::match(current, extras);
}

RouterPage Router::makePage(RouteMatch match, const QVariantMap &extras)
{
    RouterPage page;
    page.key = m_nextKey++;
    page.match = std::move(match);
    page.extras = extras;
    page.completion = std::make_shared<detail::PageCompletion>();
    return page;
}

void Router::closePages(QList<RouterPage> pages)
{
    for (auto &p : pages)
        p.completion->complete({});
}

void Router::resetTo(RouterPage page)
{
    auto old = std::exchange(m_pages, {page});
    Q_EMIT stackReset(page.toVariant());
    Q_EMIT stackChanged();
    closePages(std::move(old));
}

void Router::go(const QString &location, const QVariantMap &extras)
{
    bool redirected = false;
    resetTo(makePage(resolve(location, extras, &redirected), extras));
}

QCoro::Task<QVariant> Router::push(const QString &location, const QVariantMap &extras)
{
    bool redirected = false;
    auto match = resolve(location, extras, &redirected);
    if (redirected || m_pages.isEmpty()) {
        // The target was refused; the redirect's page takes the whole stack.
        resetTo(makePage(std::move(match), extras));
        co_return QVariant();
    }
    co_return co_await pushPrepared(makePage(std::move(match), extras));
}

QCoro::Task<QVariant> Router::pushScreen(const QString &screen, const QString &file, const QVariantMap &arguments)
{
    RouteMatch match{location(), screen, file, arguments, false};
    return pushPrepared(makePage(std::move(match), {}));
}

QCoro::QmlTask Router::pushScreenPage(const QString &screen, const QString &file, const QVariantMap &arguments)
{
    return pushScreen(screen, file, arguments);
}

QCoro::Task<QVariant> Router::pushPrepared(RouterPage page)
{
    auto completion = page.completion;
    m_pages.append(page);
    Q_EMIT pagePushed(page.toVariant());
    Q_EMIT stackChanged();
    if (!completion->done)
        co_await qCoro(completion.get(), &detail::PageCompletion::closed);
    co_return completion->result;
}

void Router::replace(const QString &location, const QVariantMap &extras)
{
    bool redirected = false;
    auto match = resolve(location, extras, &redirected);
    if (redirected || m_pages.isEmpty()) {
        resetTo(makePage(std::move(match), extras));
        return;
    }
    auto old = m_pages.takeLast();
    auto page = makePage(std::move(match), extras);
    m_pages.append(page);
    Q_EMIT topReplaced(page.toVariant());
    Q_EMIT stackChanged();
    old.completion->complete({});
}

void Router::pop(const QVariant &result)
{
    if (m_pages.size() <= 1)
        throw RouterError("There is nothing to pop");
    auto page = m_pages.takeLast();
    Q_EMIT pagePopped();
    Q_EMIT stackChanged();
    page.completion->complete(result);
}

void Router::refresh()
{
    if (m_pages.isEmpty()) {
        go(kInitialLocation);
        return;
    }
    const auto &top = m_pages.constLast();
    bool redirected = false;
    auto match = resolve(top.match.location, top.extras, &redirected);
    if (redirected)
        resetTo(makePage(std::move(match), top.extras));
}

QCoro::QmlTask Router::pushPage(const QString &location, const QVariantMap &extras)
{
    return push(location, extras);
}

bool Router::popPage(const QVariant &result)
{
    try {
        pop(result);
        return true;
    } catch (const RouterError &e) {
        qCWarning(lcRouter) << e.what();
        return false;
    }
}

int Router::setHold(const QString &path)
{
    const int handle = m_nextHold++;
    m_holds.insert(handle, ParsedLocation::parse(path).path);
    return handle;
}

void Router::releaseHold(int handle)
{
    if (m_holds.remove(handle) > 0)
        refresh();
}

bool Router::isHeld(const QString &path) const
{
    for (const QString &held : m_holds)
        if (held == path)
            return true;
    return false;
}

QString Router::location() const
{
    return m_pages.isEmpty() ? QString() : m_pages.constLast().match.location;
}

QString Router::screen() const
{
    return m_pages.isEmpty() ? QString() : m_pages.constLast().match.screen;
}

QVariantList Router::pageList() const
{
    QVariantList list;
    for (const auto &p : m_pages)
        list.append(p.toVariant());
    return list;
}

} // namespace nolu
