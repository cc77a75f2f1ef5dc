#include "core/ui/images/AuthenticatedImageLoader.h"

#include "core/async/Async.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaToken.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

namespace nolu {

AuthenticatedImageLoader::AuthenticatedImageLoader(QQuickItem *parent) : QQuickItem(parent)
{
}

void AuthenticatedImageLoader::setAddress(const QString &address)
{
    if (address == m_address)
        return;
    m_address = address;
    Q_EMIT addressChanged();
    if (isComponentComplete())
        check();
}

void AuthenticatedImageLoader::componentComplete()
{
    QQuickItem::componentComplete();
    check();
}

void AuthenticatedImageLoader::check()
{
    const quint64 generation = ++m_generation;
    if (const auto file = MediaCacheService::instance().getSyncCachedFile(m_address)) {
        m_file = QUrl::fromLocalFile(*file);
        m_loading = false;
        m_failed = false;
        Q_EMIT stateChanged();
        afterNextFrame();
        return;
    }
    m_file.clear();
    m_loading = true;
    m_failed = false;
    Q_EMIT stateChanged();
    async::spawn(download(generation, m_address), "AuthenticatedImage");
}

QCoro::Task<void> AuthenticatedImageLoader::download(quint64 generation, QString address)
{
    QPointer<AuthenticatedImageLoader> self(this);
    QString token = MediaToken::instance().memory();
    if (token.isEmpty())
        token = co_await MediaToken::instance().read();
    if (!self || self->m_generation != generation)
        co_return;
    const auto file = co_await MediaCacheService::instance().getOrDownloadFile(address, token);
    if (!self || self->m_generation != generation)
        co_return;
    m_loading = false;
    m_failed = !file;
    m_file = file ? QUrl::fromLocalFile(*file) : QUrl();
    Q_EMIT stateChanged();
    afterNextFrame();
}

void AuthenticatedImageLoader::afterNextFrame()
{
    QPointer<AuthenticatedImageLoader> self(this);
    QQuickWindow *w = window();
    if (!w || !w->isExposed()) {
        QTimer::singleShot(0, this, [self] {
            if (self)
                Q_EMIT self->loaded();
        });
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        w, &QQuickWindow::frameSwapped, this, [self, connection] {
            QObject::disconnect(*connection);
            if (self)
                Q_EMIT self->loaded();
        },
        Qt::QueuedConnection);
    w->update();
}

} // namespace nolu
