#pragma once

// The requests of the status API, all through the shared ApiClient (bearer
// token to the API origin only, its certificates, envelope check).

#include "features/status/models/StatusModels.h"

#include <QCoroTask>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace nolu {

class ApiClient;

// The text composer's backgrounds, each two opaque colours, in order.
struct StatusGradient {
    QColor from;
    QColor to;
};
namespace status_gradients {
const std::array<StatusGradient, 12> &all();
// The "bg_color" text of gradient `index` (clamped to the table).
QString background(int index);
} // namespace status_gradients

class StatusApi {
public:
    explicit StatusApi(ApiClient &api) : m_api(api) {}

    // GET "/statuses": every group read at once; one bad element fails the load.
    QCoro::Task<QList<UserStatusGroupModel>> loadStatuses();
    // POST "/statuses" with the text body; `background` is the "bg_color" text.
    QCoro::Task<> postText(QString text, QString background);
    // POST "/media" of the file; the media id ("uuid", else "id") or none.
    QCoro::Task<std::optional<QString>> uploadMedia(QString filePath, bool video);
    QCoro::Task<> postMedia(QString mediaId, bool video);
    QCoro::Task<> reportView(QString statusId);
    QCoro::Task<> react(QString statusId, QString emoji);
    QCoro::Task<> remove(QString statusId);

    // GET "/statuses/<id>/viewers", only with a token. None for every
    // failure: no token, no answer, a status outside 2xx, "success" other
    // than true, a body that is not an object or "data" that is not a list.
    QCoro::Task<std::optional<QList<QJsonObject>>> fetchViewers(QString statusId);

private:
    ApiClient &m_api;
};

} // namespace nolu
