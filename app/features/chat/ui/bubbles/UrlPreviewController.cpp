#include "features/chat/ui/bubbles/UrlPreviewController.h"

#include "core/async/Async.h"
#include "core/services/UrlPreviewService.h"
#include "core/ui/images/RemoteImageProvider.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/UrlLauncherPlugin.h"

#include <QPointer>
#include <QQmlEngine>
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
    m_imageReady = false;
    Q_EMIT urlChanged();
    Q_EMIT changed();
    if (QQmlEngine *engine = qmlEngine(this))
        RemoteImageProvider::install(engine);
    if (!url.isEmpty())
        async::spawn(load(url, generation), "UrlPreviewCard");
}

QCoro::Task<void> UrlPreviewController::load(QString url, quint64 generation)
{
    QPointer<UrlPreviewController> self(this);
    const auto metadata = co_await UrlPreviewService::instance().getMetadata(url);
    if (!self || generation != m_generation || !metadata)
        co_return;
    m_title = metadata->title().value_or(QString());
    m_description = metadata->description().value_or(QString());
    m_domain = metadata->domain().toUpper();
    const QString image = metadata->imageUrl().value_or(QString());
    // Only http(s) pictures; the loader checks every address it goes to.
    m_imageUrl = RemoteImageProvider::sourceFor(image).isEmpty() ? QString() : image;
    m_hasImage = !m_imageUrl.isEmpty();
    m_imageReady = false;
    Q_EMIT changed();
    if (!m_hasImage)
        co_return;
    // Fetched before the Image asks (which then reads the loader's copy), so
    // a picture that cannot be had drops out of the card instead of failing in it.
    const std::optional<QByteArray> bytes = co_await RemoteImages::instance().fetch(m_imageUrl);
    if (!self || generation != m_generation)
        co_return;
    if (bytes) {
        m_imageReady = true;
    } else {
        m_imageUrl.clear();
        m_hasImage = false;
    }
    Q_EMIT changed();
}

QString UrlPreviewController::imageSource() const
{
    return m_imageReady ? RemoteImageProvider::sourceFor(m_imageUrl) : QString();
}

void UrlPreviewController::open()
{
    const QUrl address(m_url, QUrl::StrictMode);
    if (!address.isValid() || address.isRelative())
        return;
    if (auto *launcher = engine::PluginRegistry::instance().get<engine::UrlLauncherPlugin>(
            QLatin1String(engine::UrlLauncherPlugin::kRegistrationName)))
        async::spawn(launcher->launch(address), "UrlPreviewCard");
}

} // namespace nolu
