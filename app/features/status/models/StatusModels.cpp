/*
 * Reads the service's status JSON into models and derives what is shown from them: the kind of
 * content, background colours, time texts and viewer lines. A group reads its user and then its
 * statuses, and an exception from one nested status abandons the whole group. Structure is checked
 * strictly, while display values fall back: a bad colour becomes the default and an unreadable
 * time is shown as received. The helpers keep no state between calls.
 */
#include "features/status/models/StatusModels.h"

#include "core/async/Async.h"
#include "core/utils/JsonRead.h"
#include "core/utils/TextCut.h"
#include "core/utils/MediaUrl.h"
#include "core/utils/Timestamp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace nolu {

StatusItemModel StatusItemModel::fromJson(const QJsonObject &json)
{
    StatusItemModel s;
    s.id = json::text(json, {"id", "uuid"});
    s.textContent = textcut::cut(json::optText(json, {"text_content"}), textcut::kShownChars);
    s.bgColor = json::text(json, {"bg_color"}, QStringLiteral("#1A237E"));
    s.mediaId = json::optText(json, {"media_id"});
    // An empty id is dropped here so that later code sees one form of "no media".
    if (s.mediaId && s.mediaId->isEmpty())
        s.mediaId.reset();
    s.mediaType = json::optText(json, {"media_type"});
    const QJsonValue views = json.value(QStringLiteral("views_count"));
    // A missing count keeps the model's 0; only a count that is present but unreadable throws.
    if (json::isPresent(views)) {
        const auto n = json::truncatedNumber(views);
        if (!n)
            throw json::FormatError("views_count is not a number");
        s.viewsCount = *n;
    }
    s.createdAt = json::optText(json, {"created_at"});
    return s;
}

std::optional<QString> StatusItemModel::mediaUrl() const
{
    if (!hasMedia())
        return std::nullopt;
    return MediaUrl::fromUuid(*mediaId);
}

StatusItemModel::Shown StatusItemModel::shownAs() const
{
    // Media without a usable URL is shown as a text status, so Photo and Video are returned only
    // when mediaUrl() has a value.
    if (!hasMedia() || !mediaUrl())
        return Shown::Text;
    return isVideo() ? Shown::Video : Shown::Photo;
}

UserStatusGroupModel UserStatusGroupModel::fromJson(const QJsonObject &json)
{
    UserStatusGroupModel g;
    const QJsonValue user = json.value(QStringLiteral("user"));
    if (json::isPresent(user) && !user.isObject())
        throw json::FormatError("user is not an object");
    // A missing user passes the check above and is read from an empty object, so UserModel decides
    // the defaults.
    g.user = UserModel::fromJson(user.toObject());
    const QJsonValue statuses = json.value(QStringLiteral("statuses"));
    if (json::isPresent(statuses)) {
        if (!statuses.isArray())
            throw json::FormatError("statuses is not a list");
        for (const QJsonValue &item : statuses.toArray()) {
            if (!item.isObject())
                throw json::FormatError("a status is not an object");
            g.statuses << StatusItemModel::fromJson(item.toObject());
        }
    }
    const QJsonValue viewed = json.value(QStringLiteral("all_viewed"));
    if (json::isPresent(viewed)) {
        if (!viewed.isBool())
            throw json::FormatError("all_viewed is not a boolean");
        g.allViewed = viewed.toBool();
    }
    return g;
}

namespace status_background {

QString write(const QList<QColor> &colours)
{
    QJsonArray list;
    // HexRgb leaves the alpha out. The first gradient of the composer becomes
    // ["#1a237e","#283593"], which parseColors() reads back as the same opaque colours.
    for (const QColor &c : colours)
        list.append(c.name(QColor::HexRgb).toLower());
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QColor parseColor(const QString &text)
{
    QString hex = text;
    hex.remove(QLatin1Char('#'));
    hex.remove(QLatin1Char('"'));
    hex = hex.trimmed();
    bool ok = false;
    // Only hexadecimal digits: no sign, no "0x", no inner blanks.
    for (QChar c : hex)
        if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g'))
            return kDefault;
    // "1A237E" becomes FF1A237E, which is opaque. With eight digits the mask below drops the added
    // FF, so "801A237E" keeps its own alpha of 80. More than fourteen digits overflow 64 bits,
    // which clears ok and gives the default.
    const quint64 value = (QStringLiteral("FF") + hex).toULongLong(&ok, 16);
    if (!ok)
        return kDefault;
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFULL));
}

QList<QColor> parseColors(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('['))) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isArray()) {
            QList<QColor> colours;
            for (const QJsonValue &v : doc.array())
                colours << parseColor(json::textOf(v).value_or(QString()));
            // An empty or malformed list falls through to parseColor(), where the bracket is not a
            // hex digit, so the result is the default colour. The returned list thus holds at
            // least one colour.
            if (!colours.isEmpty())
                return colours;
        }
    }
    return {parseColor(text)};
}

} // namespace status_background

namespace status_time {

QString clock(const QDateTime &local)
{
    const int hour = local.time().hour();
    // Hours 0 and 12 both show as 12: 00:05 is "12:05 AM" and 13:07 is "1:07 PM".
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(h12)
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

QString formatPinpointTime(const std::optional<QString> &text, const QDateTime &now)
{
    if (!text || text->isEmpty())
        return QString();
    // One parser for every time: a time without a zone is UTC, an explicit
    // offset is kept as written.
    const auto parsed = Timestamp::parse(text->trimmed());
    if (!parsed)
        return *text;
    const QDateTime local = parsed->toLocalTime();
    const QDateTime nowLocal = now.toLocalTime();
    // Positive when the time lies in the past. Division truncates towards zero, so 90 seconds ago
    // gives 1 minute, and a time less than a second ahead still counts as "Just now".
    const qint64 ms = local.msecsTo(nowLocal);
    const qint64 secs = ms / 1000;
    const qint64 mins = ms / 60000;
    const QString at = clock(local);
    if (secs >= 0 && mins < 1)
        return QStringLiteral("Just now \u2022 ") + at;
    // Tested before the dates, so a status from 23:55 seen at 00:05 reads "10m ago" and not
    // "Yesterday". Times further ahead than a second skip both this and the test above and get a
    // date form.
    if (mins >= 1 && mins <= 59)
        return QStringLiteral("%1m ago \u2022 ").arg(mins) + at;
    if (local.date() == nowLocal.date())
        return QStringLiteral("Today at ") + at;
    if (local.date() == nowLocal.addSecs(-24 * 3600).date())
        return QStringLiteral("Yesterday at ") + at;
    // Day before month and no year: 5 March gives "5/3 at " and the clock time.
    return QStringLiteral("%1/%2 at ").arg(local.date().day()).arg(local.date().month()) + at;
}

QString formatPinpointTime(const std::optional<QString> &text)
{
    return formatPinpointTime(text, async::Clock::instance().now());
}

} // namespace status_time

namespace status_viewer {

QString name(const QJsonObject &viewer)
{
    const QJsonObject user = viewer.value(QStringLiteral("user")).toObject();
    // The order is the preference: an empty display name counts as missing and the username is
    // tried next.
    for (const char *key : {"display_name", "username"}) {
        const auto v = json::optText(user, {key});
        if (v && !v->isEmpty())
            return textcut::cut(*v, textcut::kNameChars);
    }
    return QStringLiteral("User");
}

QString avatar(const QJsonObject &viewer)
{
    return json::text(viewer.value(QStringLiteral("user")).toObject(), {"avatar"});
}

QString reaction(const QJsonObject &viewer)
{
    return json::text(viewer, {"reaction"});
}

QString viewsText(qint64 n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" view") : QStringLiteral(" views"));
}

QString reactionsChip(const QList<QJsonObject> &viewers)
{
    // A list rather than a set, because the order of first appearance must survive.
    QStringList seen;
    for (const QJsonObject &v : viewers) {
        const QString r = reaction(v);
        if (!r.isEmpty() && !seen.contains(r))
            seen << r;
    }
    return seen.join(QLatin1Char(' '));
}

} // namespace status_viewer

} // namespace nolu
