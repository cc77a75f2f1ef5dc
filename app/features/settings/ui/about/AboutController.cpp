/*
 * Compares the installed build with the version answer fetched from the API and turns the outcome
 * into texts for the screen. start() reads the package and then launches a check; m_checking,
 * m_errorText and m_info hold its outcome, and the one changed signal makes the bindings read them
 * again. A failed check keeps the earlier answer, which the last-result line then uses.
 * Downloading is handed to the update service.
 */
#include "features/settings/ui/about/AboutController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/ui/SnackBarHost.h"
#include "features/settings/data/update/PackageInfo.h"
#include "features/settings/data/update/UpdateService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QUrl>

namespace nolu {

namespace {
void copied(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    SnackBarSpec spec;
    spec.message = AboutController::kCopied;
    spec.durationMs = 4000;
    snackBarHostProvider().show(std::move(spec));
}
} // namespace

AboutController::AboutController(QObject *parent) : QObject(parent) {}

QString AboutController::status() const
{
    // The order ranks the states: a running check hides the last outcome, and an error hides an
    // older answer. With build 41 installed, an answer of 42 gives "available" and 41 gives
    // "current"; without an answer or an error the text is empty.
    if (m_checking)
        return QStringLiteral("checking");
    if (!m_errorText.isEmpty())
        return QStringLiteral("failed");
    if (updateAvailable())
        return QStringLiteral("available");
    if (m_info)
        return QStringLiteral("current");
    return {};
}

QString AboutController::lastResultText() const
{
    if (m_checking || m_errorText.isEmpty() || !m_info)
        return {};
    return QStringLiteral("Last result: ")
           + (updateAvailable() ? QLatin1Char('v') + m_info->versionName + QStringLiteral(" available!")
                                : QStringLiteral("You are up to date"));
}

QString AboutController::statusText() const
{
    const QString s = status();
    if (s == u"checking")
        return QStringLiteral("Checking...");
    // This state implies that m_info is set, because updateAvailable() tests it before comparing
    // the builds.
    if (s == u"available")
        return QLatin1Char('v') + m_info->versionName + QStringLiteral(" available!");
    if (s == u"current")
        return QStringLiteral("You are up to date");
    if (s == u"failed")
        return QStringLiteral("Check failed");
    return {};
}

QString AboutController::webDomain() const
{
    return AppConfig::current().webDomain;
}

void AboutController::start()
{
    // The installed build must be stored before the check, or updateAvailable() would compare the
    // answer with 0.
    const PackageInfo package = PackageInfo::current();
    m_versionName = package.versionName;
    m_build = package.build();
    Q_EMIT changed();
    checkUpdate();
}

void AboutController::checkUpdate()
{
    if (m_checking)
        return;
    async::spawn(runCheck(), "AboutScreen.checkUpdate");
}

QCoro::Task<> AboutController::runCheck()
{
    QPointer<AboutController> self(this);
    m_checking = true;
    m_errorText.clear();
    Q_EMIT changed();
    std::optional<AppVersionInfo> info;
    bool isNull = false;
    bool failed = false;
    try {
        QCoro::Task<QJsonObject> request = apiClientProvider().get(QStringLiteral("/app/version"));
        const QJsonObject envelope = co_await std::move(request);
        // A null or absent "data" is a valid answer that leaves the previous m_info in place; any
        // other type than an object counts as a failure.
        const QJsonValue data = envelope.value(QStringLiteral("data"));
        if (data.isObject())
            info = AppVersionInfo::fromJson(data.toObject());
        else if (data.isNull() || data.isUndefined())
            isNull = true;
        else
            failed = true;
    } catch (const std::exception &) {
        failed = true;
    }
    // The controller can be destroyed while the request is awaited, so no member may be touched
    // before this test.
    if (!self)
        co_return;
    m_checking = false;
    if (failed)
        m_errorText = kCheckError;
    else if (!isNull)
        m_info = info;
    Q_EMIT changed();
}

void AboutController::downloadAndInstall(QQuickItem *context)
{
    async::spawn(UpdateService::instance().checkForUpdate(context, false), "AboutScreen.update");
}

void AboutController::copyWebsite()
{
    copied(AppConfig::current().websiteUrl);
}

void AboutController::copyPrivacyPolicy()
{
    // Only the host of the API origin is used; its scheme, port and path are dropped.
    copied(QStringLiteral("https://") + QUrl(AppConfig::current().apiOrigin).host() + QStringLiteral("/privacy"));
}

} // namespace nolu
