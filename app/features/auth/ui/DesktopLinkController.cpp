#include "features/auth/ui/DesktopLinkController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/ui/SnackBarHost.h"
#include "core/ui/images/QrImageProvider.h"
#include "core/utils/JsonRead.h"
#include "features/auth/models/UserModel.h"
#include "features/auth/state/AuthNotifier.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLink, "nolu.auth.link")

namespace nolu {

namespace {
std::optional<QString> textAt(const QJsonObject &data, const char *key)
{
    return json::textOf(data.value(QLatin1String(key)));
}
} // namespace

DesktopLinkController::DesktopLinkController(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(kPollInterval);
    connect(&m_timer, &QTimer::timeout, this, &DesktopLinkController::tick);
}

DesktopLinkController::~DesktopLinkController()
{
    stop();
}

void DesktopLinkController::setDependencies(ApiClient *api, AuthNotifier *auth, Router *router)
{
    m_api = api;
    m_auth = auth;
    m_router = router;
}

ApiClient &DesktopLinkController::api() const
{
    return m_api ? *m_api : apiClientProvider();
}

AuthNotifier &DesktopLinkController::auth() const
{
    return m_auth ? *m_auth : authProvider();
}

Router &DesktopLinkController::router() const
{
    return m_router ? *m_router : routerProvider();
}

QString DesktopLinkController::qrSource() const
{
    return QrImageProvider::sourceFor(qrPayload());
}

void DesktopLinkController::start()
{
    if (m_closed || m_approved)
        return;
    m_timer.stop();
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    async::spawn(openSession(generation), "DesktopLink.open");
}

void DesktopLinkController::stop()
{
    m_closed = true;
    m_timer.stop();
}

void DesktopLinkController::openLogin()
{
    stop();
    router().go(QStringLiteral("/login"));
}

QCoro::Task<> DesktopLinkController::openSession(quint64 generation)
{
    QPointer<DesktopLinkController> self(this);
    try {
        const QJsonObject envelope = co_await api().post(QStringLiteral("/auth/link/init"));
        if (!self || !current(generation))
            co_return;
        const QJsonValue data = envelope.value(QStringLiteral("data"));
        if (!json::isPresent(data)) {
            m_loading = false;
            m_error = kNoDataText;
            Q_EMIT changed();
            co_return;
        }
        if (!data.isObject())
            throw json::FormatError("link session data is not an object");
        const QJsonObject session = data.toObject();
        m_sessionId = textAt(session, "session_id");
        m_secret = textAt(session, "secret");
        m_payload = textAt(session, "qr_data");
        m_loading = false;
        m_timer.start();
        Q_EMIT changed();
    } catch (const std::exception &e) {
        if (!self || !current(generation))
            co_return;
        qCInfo(lcLink) << "could not open a link session";
        m_loading = false;
        m_error = kConnectText;
        Q_EMIT changed();
    }
}

void DesktopLinkController::tick()
{
    if (m_closed || !m_sessionId || !m_secret) {
        m_timer.stop();
        Q_EMIT changed();
        return;
    }
    if (m_inFlightFor == m_generation)
        return; // the previous status request of this session still runs
    m_inFlightFor = m_generation;
    async::spawn(poll(m_generation, *m_sessionId, *m_secret), "DesktopLink.poll");
}

QCoro::Task<> DesktopLinkController::poll(quint64 generation, QString sessionId, QString secret)
{
    QPointer<DesktopLinkController> self(this);
    std::optional<QJsonObject> data;
    try {
        QVariantMap query;
        query.insert(QStringLiteral("session_id"), sessionId);
        query.insert(QStringLiteral("secret"), secret);
        const QJsonObject envelope = co_await api().get(QStringLiteral("/auth/link/status"), query);
        const QJsonValue value = envelope.value(QStringLiteral("data"));
        if (value.isObject())
            data = value.toObject();
    } catch (const std::exception &) {
        // A failed tick shows nothing; the next one asks again.
    }
    if (!self)
        co_return;
    if (m_inFlightFor == generation)
        m_inFlightFor = 0;
    if (!data || !current(generation))
        co_return;

    const auto status = textAt(*data, "status");
    if (status == QLatin1String("expired")) {
        m_timer.stop();
        start();
        co_return;
    }
    if (status != QLatin1String("approved"))
        co_return;

    m_timer.stop();
    m_approved = true;
    Q_EMIT changed();
    const auto token = textAt(*data, "token");
    const QJsonValue user = data->value(QStringLiteral("user"));
    if (!token || !user.isObject()) {
        qCInfo(lcLink) << "approved session came without a session";
        co_return;
    }
    // The sign-in itself lets the redirect close this screen; what follows
    // belongs to this approval, so it no longer asks whether the screen is shown.
    Router &nav = router();
    try {
        co_await auth().setSession(*token, UserModel::fromJson(user.toObject()));
    } catch (const std::exception &) {
        qCWarning(lcLink) << "could not store the linked session";
        co_return;
    }
    if (self)
        Q_EMIT self->linked();
    SnackBarSpec snack;
    snack.message = kLinkedText;
    snack.durationMs = 4000;
    snack.background = QColor(QStringLiteral("#2E7D32"));
    snack.textColor = Qt::white;
    snack.kind = QStringLiteral("success");
    snackBarHostProvider().show(snack);
    // The redirect usually got there first; navigate only once.
    if (nav.location() != QStringLiteral("/home"))
        nav.go(QStringLiteral("/home"));
}

} // namespace nolu
