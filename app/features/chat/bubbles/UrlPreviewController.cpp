/*
 * Fills a link's preview in two stages: load() publishes the texts, then checkImage() adds the
 * picture's address once it has passed the address check. Both coroutines can outlive the link
 * they were started for, and even the controller, so each carries the generation it began with and
 * gives up when that is no longer current. open() needs only the link, not a loaded preview.
 */
#include "features/chat/bubbles/UrlPreviewController.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/AddressGuard.h"
#include "core/services/UrlPreviewService.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/UrlLauncherPlugin.h"

#include <QPointer>
#include <QUrl>

namespace nolu {

UrlPreviewController::UrlPreviewController(QObject *parent) : QObject(parent) {}

void UrlPreviewController::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    const quint64 generation = ++m_generation;
    m_title.clear();
    m_description.clear();
    m_imageUrl.clear();
    m_domain.clear();
    m_hasImage = false;
    Q_EMIT urlChanged();
    Q_EMIT changed();
    if (!url.isEmpty())
        async::spawn(load(url, generation), "UrlPreviewCard");
}

QCoro::Task<void> UrlPreviewController::load(QString url, quint64 generation)
{
    QPointer<UrlPreviewController> self(this);
    const auto metadata = co_await UrlPreviewService::instance().getMetadata(url);
    // The controller is tested first, since m_generation cannot be read once it is gone. If link A
    // started as generation 1 and link B raised it to 2, A's late answer finds 1 against 2 and is
    // dropped.
    if (!self || generation != m_generation || !metadata)
        co_return;
    m_title = metadata->title().value_or(QString());
    m_description = metadata->description().value_or(QString());
    m_domain = metadata->domain().toUpper();
    const QString image = metadata->imageUrl().value_or(QString());
    // Set before the picture is checked, so m_hasImage can be true while m_imageUrl is empty, and
    // it stays so when the check fails.
    m_hasImage = !image.isEmpty();
    Q_EMIT changed();
    if (m_hasImage)
        co_await checkImage(image, generation);
}

QCoro::Task<void> UrlPreviewController::checkImage(QString image, quint64 generation)
{
    // The picture of an outside page is fetched like the page itself: only
    // http(s) to addresses the previews may reach.
    QPointer<UrlPreviewController> self(this);
    const QUrl address(image);
    try {
        co_await net::resolveAllowed(address, AppConfig::current().allowLoopbackFetches,
                                     UrlPreviewService::kConnectTimeout);
    } catch (const std::exception &) {
        co_return;
    }
    if (!self || generation != m_generation)
        co_return;
    m_imageUrl = address.toString();
    Q_EMIT changed();
}

void UrlPreviewController::open()
{
    // A link without a scheme, such as "example.com/a", parses as relative and is not opened.
    const QUrl address(m_url, QUrl::StrictMode);
    if (!address.isValid() || address.isRelative())
        return;
    if (auto *launcher = engine::PluginRegistry::instance().get<engine::UrlLauncherPlugin>(
            QLatin1String(engine::UrlLauncherPlugin::kRegistrationName)))
        async::spawn(launcher->launch(address), "UrlPreviewCard");
}

} // namespace nolu
