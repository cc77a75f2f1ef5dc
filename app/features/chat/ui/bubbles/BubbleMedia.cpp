#include "features/chat/ui/bubbles/BubbleMedia.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/utils/AppTempFolder.h"
#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaToken.h"
#include "core/utils/MediaUrl.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace nolu::bubbles {

namespace {
struct Pending : async::detail::RaceState<void> {
    QString path;
};
QHash<QString, std::shared_ptr<Pending>> &inFlight()
{
    static QHash<QString, std::shared_ptr<Pending>> map;
    return map;
}
} // namespace

QCoro::Task<QString> bearerToken()
{
    QString token = MediaToken::instance().memory();
    if (token.isEmpty())
        token = co_await MediaToken::instance().read();
    co_return token;
}

QString accountFolder(const QString &name)
{
    const QString dir = MediaCacheService::instance().accountFolder(name);
    if (dir.isEmpty())
        throw DownloadError(QStringLiteral("no account signed in"));
    // Private to this user: the person's copies, edited ones too.
    if (!AppTempFolder::keepPrivate(QFileInfo(dir).absolutePath()) || !AppTempFolder::keepPrivate(dir))
        throw DownloadError(QStringLiteral("cannot create the folder ") + dir);
    return dir;
}

QMap<QString, QString> authHeaders(const QString &url, const QString &token)
{
    const QByteArray value = MediaUrl::authorizationFor(QUrl(url), token);
    if (value.isEmpty())
        return {};
    return {{QStringLiteral("Authorization"), QString::fromUtf8(value)}};
}

QCoro::Task<void> downloadShared(QString url, QString token, QString path, DownloadLimits limits)
{
    if (const auto reason = DownloadFailures::instance().reason(url))
        throw DownloadError(*reason);
    if (auto pending = inFlight().value(url)) {
        if (!pending->done)
            co_await qCoro(&pending->notifier, &async::detail::Notifier::finished);
        if (pending->error)
            std::rethrow_exception(pending->error);
        if (pending->path != path)
            copyReplacing(pending->path, path);
        co_return;
    }
    auto pending = std::make_shared<Pending>();
    pending->path = path;
    inFlight().insert(url, pending);
    try {
        QNetworkAccessManager client;
        QUrl address(url);
        co_await downloadToFile(client, std::move(address), token, path, limits);
    } catch (const DownloadError &e) {
        pending->error = std::current_exception();
        DownloadFailures::instance().remember(url, e.message(), DownloadFailures::refusedToken(e.status()),
                                              DownloadFailures::networkFault(e.status(), e.refused()));
    } catch (const std::exception &e) {
        pending->error = std::current_exception();
        DownloadFailures::instance().remember(url, QString::fromUtf8(e.what()), false, true);
    } catch (...) {
        pending->error = std::current_exception();
    }
    pending->done = true;
    if (inFlight().value(url) == pending)
        inFlight().remove(url);
    Q_EMIT pending->notifier.finished();
    if (pending->error)
        std::rethrow_exception(pending->error);
}

qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

} // namespace nolu::bubbles
