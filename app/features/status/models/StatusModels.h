#pragma once

// Statuses as the service returns them ("/statuses"), the encoding of a text
// status's background ("bg_color") and the time text shown beside statuses
// and their viewers.

#include "features/auth/models/UserModel.h"

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace nolu {

struct StatusItemModel {
    QString id;
    std::optional<QString> textContent;
    QString bgColor = QStringLiteral("#1A237E");
    std::optional<QString> mediaId; // an empty text counts as missing
    std::optional<QString> mediaType;
    qint64 viewsCount = 0;
    std::optional<QString> createdAt;

    // Throws json::FormatError when "views_count" is not a number.
    static StatusItemModel fromJson(const QJsonObject &json);

    bool hasText() const { return textContent && !textContent->isEmpty(); }
    bool hasMedia() const { return mediaId && !mediaId->isEmpty(); }
    bool isVideo() const { return mediaType == QStringLiteral("video"); }
    std::optional<QString> mediaUrl() const;

    enum class Shown {
        Text,
        Photo,
        Video
    };
    Shown shownAs() const;
};

struct UserStatusGroupModel {
    UserModel user;
    QList<StatusItemModel> statuses; // oldest first
    bool allViewed = false;

    // Throws json::FormatError for a member of the wrong JSON type.
    static UserStatusGroupModel fromJson(const QJsonObject &json);
};

// Groups are shared: the viewer removes a deleted status from the very group
// the status screen shows.
using StatusGroupPtr = std::shared_ptr<UserStatusGroupModel>;

namespace status_background {
// The JSON text of the colours' "#rrggbb" strings, without spaces (alpha dropped).
QString write(const QList<QColor> &colours);
// The colours of a "bg_color" text: a JSON list of colours, else one colour.
QList<QColor> parseColors(const QString &text);
// One colour: "#", quotes and blanks stripped, "FF" put in front, read as
// hexadecimal ARGB; the opaque default for anything else.
QColor parseColor(const QString &text);
inline const QColor kDefault = QColor(0xFF1A237EU);
} // namespace status_background

namespace status_time {
// The time text of a "created_at" or "viewed_at" value seen at `now`.
QString formatPinpointTime(const std::optional<QString> &text, const QDateTime &now);
QString formatPinpointTime(const std::optional<QString> &text);
// "h:mm AM" of a local time.
QString clock(const QDateTime &local);
} // namespace status_time

// A viewer object of "/statuses/<id>/viewers", read as received.
namespace status_viewer {
QString name(const QJsonObject &viewer);
QString avatar(const QJsonObject &viewer);
QString reaction(const QJsonObject &viewer);
// n followed by " view" or " views".
QString viewsText(qint64 n);
// The distinct non-empty reactions in order of first appearance, joined by blanks.
QString reactionsChip(const QList<QJsonObject> &viewers);
} // namespace status_viewer

} // namespace nolu
