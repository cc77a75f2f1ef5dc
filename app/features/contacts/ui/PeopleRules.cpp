/*
 * Holds the rules shared by the people screens: reading users and photos from service answers,
 * comparing phone numbers, and wording hints and times. The query test, the hints and the search
 * candidates build on digitsOf and work with the last ten digits, while phoneKeys and
 * numbersForMatching go through PhoneNormalizer. Answers of an unexpected shape give an empty
 * list. Nothing here keeps data between calls.
 */
#include "features/contacts/ui/PeopleRules.h"

#include "core/api/ApiEndpoints.h"
#include "core/config/AppConfig.h"
#include "core/services/invite/InviteService.h"
#include "core/utils/JsonRead.h"
#include "core/utils/PhoneNormalizer.h"
#include "core/utils/Timestamp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace nolu::people {

QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

QStringList phoneKeys(const std::optional<QString> &phone)
{
    if (!phone || phone->isEmpty())
        return {};
    const auto n = PhoneNormalizer::normalize(*phone);
    if (!n)
        return {};
    // The spellings under which one user can be found: for a normalised 9876543210 they are
    // 9876543210, +919876543210, 919876543210 and 09876543210.
    return {*n, QStringLiteral("+91") + *n, QStringLiteral("91") + *n, QStringLiteral("0") + *n};
}

bool matchesQuery(const QString &query, const QString &name, const std::optional<QString> &phone)
{
    if (query.isEmpty())
        return true;
    static const QRegularExpression phonePattern(QStringLiteral("^[+0-9\\s\\-()]+$"));
    const QString d = digitsOf(query);
    // Digits alone do not make a phone query: "room 12" contains letters, fails the pattern and is
    // looked up among the names.
    if (!d.isEmpty() && phonePattern.match(query).hasMatch()) {
        // A partial number finds nobody, not even by name: "98765" ends here, and privacyHint
        // explains why.
        if (d.size() < 10 || !phone)
            return false;
        QString own = digitsOf(*phone);
        // Both sides are cut to ten digits, so "+91 98765 43210" finds a stored 09876543210. A
        // shorter stored number stays whole and cannot be equal.
        if (own.size() >= 10)
            own = own.right(10);
        return own == d.right(10);
    }
    return name.toLower().contains(query);
}

QString privacyHint(const QString &query)
{
    const qsizetype k = digitsOf(query).size();
    // No hint without digits or once the number is complete; "98765" gives "5/10 digits entered".
    if (k == 0 || k >= 10)
        return {};
    return QStringLiteral("For user privacy, enter complete 10-digit number to find user (%1/10 digits entered)").arg(k);
}

QStringList numbersForMatching(const QList<AddressBookContact> &contacts)
{
    QStringList out;
    QSet<QString> seen;
    for (const auto &contact : contacts) {
        for (const QString &number : contact.phones) {
            if (number.isEmpty())
                continue;
            const QString e164 = PhoneNormalizer::toE164(number);
            // A result without a leading plus is left out. A number shared by two contacts, or
            // written in two ways with the same E.164 form, goes out once, at its first place.
            if (!e164.startsWith(QLatin1Char('+')) || seen.contains(e164))
                continue;
            seen.insert(e164);
            out << e164;
        }
    }
    return out;
}

QString addressBookName(const UserModel &user)
{
    if (!user.displayName.isEmpty())
        return user.displayName;
    if (user.username && !user.username->isEmpty())
        return *user.username;
    return QStringLiteral("NOLU Contact");
}

QList<UserModel> usersFromData(const QJsonValue &data, const QString &listKey, bool stopAtNonObject)
{
    QJsonArray list;
    if (data.isArray())
        list = data.toArray();
    else if (data.isObject() && data.toObject().value(listKey).isArray())
        list = data.toObject().value(listKey).toArray();
    QList<UserModel> users;
    for (const QJsonValue &element : std::as_const(list)) {
        if (!element.isObject()) {
            // The users read before the bad element are kept in either case; the flag decides
            // whether those after it are read too.
            if (stopAtNonObject)
                break;
            continue;
        }
        UserModel user = UserModel::fromJson(element.toObject());
        // Users are stored by id elsewhere, so one without an id is dropped.
        if (!user.id.isEmpty())
            users << user;
    }
    return users;
}

QStringList searchCandidates(const QString &text)
{
    const QString d = digitsOf(text);
    // "+919876543210" has twelve digits and gives 9876543210, +919876543210 and the text as typed.
    // Eleven digits, as with a leading 0, give the typed text alone.
    if (d.size() == 10 || d.size() == 12) {
        const QString last = d.right(10);
        return {last, QStringLiteral("+91") + last, text};
    }
    return {text};
}

QString searchHint(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("Enter complete 10-digit mobile number");
    const QString d = digitsOf(t);
    if (d.size() >= 10)
        return QStringLiteral("Searching for +91") + d.right(10) + QStringLiteral("...");
    // Positive, because ten or more digits returned above: "98765" asks for 5 more, and text
    // without digits for 10.
    return QString::number(10 - d.size()) + QStringLiteral(" more digits needed (10-digit number required)");
}

namespace {
QString clock(const QTime &t)
{
    // Hours 0 and 12 both read as 12: 00:05 becomes "12:05 AM" and 13:07 becomes "1:07 PM".
    const int h = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(h)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}
} // namespace

QString formatLastSeen(const QString &text, const QDateTime &now)
{
    const QString trimmed = text.trimmed();
    std::optional<QDateTime> parsed;
    // A bare "date time" is the service's UTC form; the one parser reads a
    // time without a zone designator as UTC in every form.
    if (!trimmed.contains(QLatin1Char('T')) && !trimmed.endsWith(QLatin1Char('Z')))
        parsed = Timestamp::parse(QString(trimmed).replace(QLatin1Char(' '), QLatin1Char('T')) + QLatin1Char('Z'));
    // Covers text that already has a T or a final Z, and bare text whose rewritten form did not
    // parse.
    if (!parsed)
        parsed = Timestamp::parse(trimmed);
    if (!parsed)
        return text;
    const QDateTime at = parsed->toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const qint64 ageMs = at.msecsTo(localNow);
    // Negative ages pass this test too, so a time slightly ahead of the local clock reads "Just
    // now".
    if (ageMs < 45000)
        return QStringLiteral("Just now");
    const qint64 minutes = ageMs / 60000;
    // Whole minutes, rounded down: 90000 ms gives "1m ago", and from 60 minutes on the calendar
    // date decides.
    if (minutes > 0 && minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const QString t = clock(at.time());
    if (at.date() == localNow.date())
        return QStringLiteral("Today at ") + t;
    // Compares dates, not hours: at 10:00, a time of 23:00 the evening before is 11 hours old and
    // reads "Yesterday".
    if (at.date() == localNow.addSecs(-24 * 3600).date())
        return QStringLiteral("Yesterday at ") + t;
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // month() counts from 1, so May is 5 and reads months[4].
    return QString::number(at.date().day()) + QLatin1Char(' ') + QLatin1String(months[at.date().month() - 1]) + QStringLiteral(" at ") + t;
}

QStringList sharedPhotos(const QJsonValue &data, const QString &apiBase)
{
    QJsonArray list;
    if (data.isArray()) {
        list = data.toArray();
    } else if (data.isObject()) {
        const QJsonObject o = data.toObject();
        // "items" is how the service pages its messages.
        if (o.value(QStringLiteral("messages")).isArray())
            list = o.value(QStringLiteral("messages")).toArray();
        else if (o.value(QStringLiteral("items")).isArray())
            list = o.value(QStringLiteral("items")).toArray();
        else if (o.value(QStringLiteral("data")).isArray())
            list = o.value(QStringLiteral("data")).toArray();
    }
    QStringList out;
    for (const QJsonValue &element : std::as_const(list)) {
        if (!element.isObject())
            continue;
        const QJsonObject m = element.toObject();
        const bool image = m.value(QStringLiteral("message_type")).toString() == u"image" || m.value(QStringLiteral("type")).toString() == u"image";
        if (!image)
            continue;
        const QString text = json::textOf(json::first(m, {"media_uuid", "media_id"})).value_or(QString());
        // Plain concatenation: the slash between base and path has to come from one of the two. An
        // image without a media id adds nothing.
        if (!text.isEmpty())
            out << apiBase + ApiEndpoints::mediaById(text);
    }
    return out;
}

QString chatLinkFor(const QString &userId)
{
    return InviteService::chatLinkFor(userId);
}

QString avatarFileName(const QString &path, qint64 nowMs)
{
    // lastIndexOf gives -1 when a separator is absent, so a bare "me.png" is taken from position 0
    // and stays whole. Looking for both separators turns "C:\pics\me.png" into "me.png" on every
    // platform.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    const QString name = path.mid(cut + 1);
    if (!name.isEmpty())
        return name;
    // Reached for an empty path or one ending in a separator: "pics/" with nowMs 1000 gives
    // "avatar_1000.jpg".
    return QStringLiteral("avatar_") + QString::number(nowMs) + QStringLiteral(".jpg");
}

} // namespace nolu::people
