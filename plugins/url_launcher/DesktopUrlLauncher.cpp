/*
 * Opens web and mail addresses through the desktop after one check, shared by canLaunch() and
 * launch() so that the two agree.
 */
#include "plugins/url_launcher/DesktopUrlLauncher.h"

#include <QDesktopServices>

namespace nolu::plugins {

bool DesktopUrlLauncher::isLaunchable(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // The mail address is the path of the URL, so a bare "mailto:" is refused.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

QCoro::Task<bool> DesktopUrlLauncher::canLaunch(QUrl url)
{
    co_return isLaunchable(url);
}

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url)
{
    if (!isLaunchable(url))
        co_return false;
    co_return QDesktopServices::openUrl(url);
}

} // namespace nolu::plugins
