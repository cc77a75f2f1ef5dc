/*
 * Turns status actions into awaited requests on the shared client and decodes the replies. A media
 * status takes two calls: the file is uploaded first, then the id that comes back is posted as the
 * status. A failed request reaches the caller as an exception, except when viewers are fetched,
 * where it becomes an empty optional. The object holds only a reference to the client, which must
 * outlive it and its running coroutines.
 */
#include "features/status/data/StatusApi.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/storage/TokenStorage.h"
#include "core/utils/JsonRead.h"
#include "core/utils/OrderedJson.h"

#include <QJsonArray>

#include <algorithm>

namespace nolu {

namespace status_gradients {
const std::array<StatusGradient, 12> &all()
{
    static const std::array<StatusGradient, 12> table{{
        {QColor(0xFF1A237EU), QColor(0xFF283593U)},
        {QColor(0xFF4A148CU), QColor(0xFF7B1FA2U)},
        {QColor(0xFFB71C1CU), QColor(0xFFD81B60U)},
        {QColor(0xFF004D40U), QColor(0xFF00897BU)},
        {QColor(0xFFE65100U), QColor(0xFFF57C00U)},
        {QColor(0xFF0D47A1U), QColor(0xFF1565C0U)},
        {QColor(0xFF1B5E20U), QColor(0xFF2E7D32U)},
        {QColor(0xFF880E4FU), QColor(0xFFC2185BU)},
        {QColor(0xFF01579BU), QColor(0xFF039BE5U)},
        {QColor(0xFF212121U), QColor(0xFF424242U)},
        {QColor(0xFF4E342EU), QColor(0xFF6D4C41U)},
        {QColor(0xFF006064U), QColor(0xFF00838FU)},
    }};
    return table;
}

QString background(int index)
{
    // An index outside the table picks the nearest end instead of reading past it: -3 gives entry
    // 0 and 40 gives entry 11.
    const auto &g = all()[std::clamp(index, 0, int(all().size()) - 1)];
    return status_background::write({g.from, g.to});
}
} // namespace status_gradients

QCoro::Task<QList<UserStatusGroupModel>> StatusApi::loadStatuses()
{
    const QJsonObject envelope = co_await m_api.get(QStringLiteral("/statuses"));
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    QList<UserStatusGroupModel> groups;
    // Missing data means there are no statuses, which is not an error; data of another type throws
    // below.
    if (!json::isPresent(data))
        co_return groups;
    if (!data.isArray())
        throw json::FormatError("statuses are not a list");
    for (const QJsonValue &g : data.toArray()) {
        if (!g.isObject())
            throw json::FormatError("a status group is not an object");
        groups << UserStatusGroupModel::fromJson(g.toObject());
    }
    co_return groups;
}

QCoro::Task<> StatusApi::postText(QString text, QString background)
{
    // The text and the background each go out under two keys. StatusItemModel::fromJson reads them
    // back from "text_content" and "bg_color".
    json::OrderedObject body;
    body.add(QStringLiteral("type"), QStringLiteral("text"))
        .add(QStringLiteral("content"), text)
        .add(QStringLiteral("text_content"), text)
        .add(QStringLiteral("bg_color"), background)
        .add(QStringLiteral("background"), background);
    const QByteArray bytes = body.text();
    co_await m_api.postText(QStringLiteral("/statuses"), bytes);
}

QCoro::Task<std::optional<QString>> StatusApi::uploadMedia(QString filePath, bool video)
{
    // A picture whose extension the upload does not know still goes as an image.
    std::optional<QString> kind = video ? QStringLiteral("video") : QStringLiteral("image");
    const QJsonObject envelope =
        co_await m_api.uploadFile(QStringLiteral("/media"), std::move(filePath), QStringLiteral("file"), std::move(kind));
    // A "data" that is not an object reads as an empty one, so such a reply ends as no id rather
    // than as an exception.
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    const auto id = json::optText(data, {"uuid", "id"});
    if (!id || id->isEmpty())
        co_return std::nullopt;
    co_return id;
}

QCoro::Task<> StatusApi::postMedia(QString mediaId, bool video)
{
    json::OrderedObject body;
    body.add(QStringLiteral("media_id"), mediaId);
    // A picture is posted without a type: StatusItemModel::isVideo() is true only for "video", so
    // a missing type already reads as a photo.
    if (video)
        body.add(QStringLiteral("media_type"), QStringLiteral("video"));
    const QByteArray bytes = body.text();
    co_await m_api.postText(QStringLiteral("/statuses"), bytes);
}

QCoro::Task<> StatusApi::reportView(QString statusId)
{
    co_await m_api.post(ApiEndpoints::status(statusId) + QStringLiteral("/view"));
}

QCoro::Task<> StatusApi::react(QString statusId, QString emoji)
{
    QJsonObject body{{QStringLiteral("emoji"), emoji}};
    co_await m_api.post(ApiEndpoints::status(statusId) + QStringLiteral("/react"), std::move(body));
}

QCoro::Task<> StatusApi::remove(QString statusId)
{
    co_await m_api.del(ApiEndpoints::status(statusId));
}

QCoro::Task<std::optional<QList<QJsonObject>>> StatusApi::fetchViewers(QString statusId)
{
    // Signed out: no request at all.
    if ((co_await TokenStorage().getToken()).isEmpty())
        co_return std::nullopt;
    QJsonValue data;
    try {
        const QJsonObject envelope = co_await m_api.get(ApiEndpoints::statusViewers(statusId));
        data = envelope.value(QStringLiteral("data"));
    } catch (const std::exception &) {
        co_return std::nullopt; // the sheet shows what it has; nothing is reported
    }
    QList<QJsonObject> viewers;
    // An empty list means the request worked and named no viewers; callers can tell it from
    // nullopt, which means failure.
    if (!json::isPresent(data))
        co_return viewers;
    if (!data.isArray())
        co_return std::nullopt;
    // An element that is not an object becomes an empty one instead of failing the list, and
    // status_viewer::name() then shows it as "User".
    for (const QJsonValue &v : data.toArray())
        viewers << v.toObject();
    co_return viewers;
}

} // namespace nolu
