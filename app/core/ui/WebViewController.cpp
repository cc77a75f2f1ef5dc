/*
 * Opens web addresses in the system's browser through a launcher shared by all controllers, which
 * setLauncher() can replace. Setting a new address leads straight into reload(), which completes
 * the scheme, calls the launcher and records whether it succeeded.
 */
#include "core/ui/WebViewController.h"

#include <QDesktopServices>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWebView, "nolu.webview")

namespace nolu {

namespace {
WebViewController::Launcher &launcher()
{
    static WebViewController::Launcher l = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return l;
}
} // namespace

WebViewController::WebViewController(QObject *parent) : QObject(parent) {}

void WebViewController::setLauncher(Launcher l)
{
    // An empty launcher restores the default, so reload() can call the stored function without a
    // check.
    launcher() = l ? std::move(l) : Launcher([](const QUrl &url) { return QDesktopServices::openUrl(url); });
}

QString WebViewController::pageAddressFor(const QString &address)
{
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://")))
        return address;
    return QStringLiteral("https://") + address;
}

void WebViewController::setAddress(const QString &address)
{
    if (address == m_address)
        return;
    m_address = address;
    Q_EMIT addressChanged();
    reload();
}

void WebViewController::reload()
{
    if (m_address.isEmpty())
        return;
    const QUrl url(pageAddressFor(m_address), QUrl::StrictMode);
    // An address that fails strict parsing never reaches the launcher.
    m_opened = url.isValid() && launcher()(url);
    if (!m_opened)
        qCWarning(lcWebView) << "browser did not open the page";
    // Progress goes to 100 on failure too, since handing over the address is the only step.
    m_progress = 100;
    Q_EMIT progressChanged();
}

} // namespace nolu
