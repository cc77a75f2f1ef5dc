#include "features/chat/ui/bubbles/BubbleRules.h"

#include "core/api/ApiEndpoints.h"
#include "core/config/AppConfig.h"
#include "core/utils/FileNameSanitizer.h"
#include "core/utils/Timestamp.h"

#include <QCryptographicHash>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace nolu::bubbles {

namespace {
const QRegularExpression &linkPattern()
{
    // A link runs to the next blank or to a quote, angle bracket or backquote,
    // which in chat text close an address rather than belong to it: a pasted
    // tag such as <a href='https://x.io'>click</a> links https://x.io alone.
    static const QRegularExpression re(QStringLiteral("(https?://[^\\s<>\"'`]+|www\\.[^\\s<>\"'`]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A cut at or a little before `limit` (floor < limit < text.size()): after
// the last line break or space in the stretch before it, else at the last
// character boundary, so a pair of surrogates or a letter and its marks stay
// whole. Always after `floor`.
qsizetype cutBefore(const QString &text, qsizetype limit, qsizetype floor)
{
    const qsizetype window = std::min<qsizetype>(200, (limit - floor) / 4);
    for (qsizetype i = limit; i > limit - window; --i) {
        if (text.at(i - 1) == QLatin1Char('\n'))
            return i;
    }
    for (qsizetype i = limit; i > limit - window; --i) {
        if (text.at(i - 1).isSpace())
            return i;
    }
    // Only a few characters around the cut are looked at, never the text.
    const qsizetype from = std::max(floor, limit - 32);
    const QString around = text.mid(from, limit - from + 8);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
    graphemes.setPosition(limit - from);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    const qsizetype at = graphemes.position();
    if (at > 0)
        return from + at;
    return text.at(limit - 1).isHighSurrogate() && limit - 1 > floor ? limit - 1 : limit;
}

bool isLeadingDash(QChar c)
{
    return c == QChar(0x2022) || c == QLatin1Char('-') || c == QChar(0x2013) || c == QChar(0x2014) || c.isSpace();
}
} // namespace

QString formatTime(const QString &createdAt, const QTimeZone &zone)
{
    if (createdAt.isEmpty())
        return {};
    const auto parsed = Timestamp::parse(createdAt.trimmed());
    if (!parsed)
        return {};
    const QTime local = parsed->toTimeZone(zone).time();
    const int hour = local.hour();
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12)
        .arg(local.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString callStatusText(const QString &text, bool isMissed)
{
    // A call record is a line; a longer text costs no more than a bubble's.
    QString cleaned = text.left(kShownChars);
    cleaned.remove(QChar(0xFFFD));
    cleaned = cleaned.trimmed();
    const QString lower = cleaned.toLower();
    if (lower.contains(QLatin1String("missed")))
        return QStringLiteral("Missed");
    if (lower.contains(QLatin1String("cancelled")) || lower.contains(QLatin1String("canceled")))
        return QStringLiteral("Cancelled");
    if (lower.contains(QLatin1String("declined")) || lower.contains(QLatin1String("rejected")))
        return QStringLiteral("Declined");
    if (lower.contains(QLatin1String("busy")))
        return QStringLiteral("Line Busy");
    if (lower.contains(QLatin1String("started")))
        return QStringLiteral("Started");
    static const QRegularExpression duration(QStringLiteral("(\\d+m\\s*\\d+s|\\d+s|\\d+:\\d+)"));
    const auto m = duration.match(cleaned);
    if (m.hasMatch())
        return m.captured(1);
    if (lower.contains(QLatin1String("ended")))
        return QStringLiteral("Ended");

    QString rest = cleaned;
    for (const QString &emoji : {QStringLiteral("📞"), QStringLiteral("📹")}) {
        if (rest.startsWith(emoji)) {
            rest = rest.mid(emoji.size());
            break;
        }
    }
    qsizetype i = 0;
    while (i < rest.size() && isLeadingDash(rest.at(i)))
        ++i;
    rest = rest.mid(i).trimmed();
    if (!rest.isEmpty())
        return rest;
    return isMissed ? QStringLiteral("Missed") : QStringLiteral("Call");
}

CallInfo callInfo(const std::optional<QString> &text, bool groupConversation)
{
    const QString t = text.value_or(QString()).left(kShownChars);
    CallInfo info;
    info.isVideo = t.contains(QLatin1String("Video")) || t.contains(QStringLiteral("📹"));
    info.isMissed = t.contains(QLatin1String("Missed")) || t.contains(QLatin1String("Declined"));
    info.isGroup = groupConversation || t.contains(QLatin1String("Group"));
    info.canJoin = info.isGroup && t.contains(QLatin1String("Started"));
    info.canCallBack = !info.isGroup;
    info.title = info.isGroup ? (info.isVideo ? QStringLiteral("Group Video Call") : QStringLiteral("Group Voice Call"))
                              : (info.isVideo ? QStringLiteral("Video Call") : QStringLiteral("Voice Call"));
    info.status = callStatusText(text ? *text : QStringLiteral("Call"), info.isMissed);
    return info;
}

ShownText shownText(const QString &text, qsizetype maxChars, int maxLines)
{
    qsizetype limit = std::min(text.size(), maxChars);
    int lines = 1;
    for (qsizetype i = 0; i < limit; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > maxLines) {
            limit = i;
            break;
        }
    }
    if (limit >= text.size())
        return {text, false};
    qsizetype end = limit > 0 && text.at(limit) == QLatin1Char('\n') ? limit : cutBefore(text, limit, 0);
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return {text.left(end) + QStringLiteral("…"), true};
}

QList<qsizetype> pieceStarts(const QString &text, qsizetype pieceChars)
{
    QList<qsizetype> starts;
    pieceChars = std::max<qsizetype>(pieceChars, 64);
    qsizetype at = 0;
    while (at < text.size()) {
        starts.append(at);
        const qsizetype next = at + pieceChars;
        if (next >= text.size())
            break;
        at = cutBefore(text, next, at);
    }
    return starts;
}

QList<TextPiece> splitLinks(const QString &text)
{
    QList<TextPiece> pieces;
    qsizetype at = 0;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > at)
            pieces.append({text.mid(at, m.capturedStart() - at), false});
        pieces.append({m.captured(), true});
        at = m.capturedEnd();
    }
    if (at < text.size())
        pieces.append({text.mid(at), false});
    return pieces;
}

QString firstLinkAddress(const QString &text)
{
    const auto m = linkPattern().match(text);
    return m.hasMatch() ? linkAddress(m.captured()) : QString();
}

QString linkAddress(const QString &link)
{
    if (link.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return link;
    return QStringLiteral("https://") + link;
}

QString richParagraph(const QString &text, const QString &linkColor)
{
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap; line-height:135%; margin:0\">");
    for (const TextPiece &piece : splitLinks(text)) {
        if (!piece.isLink) {
            html += piece.text.toHtmlEscaped();
            continue;
        }
        html += QStringLiteral("<a href=\"%1\" style=\"color:%2; font-weight:bold; text-decoration:underline\">%3</a>")
                    .arg(linkAddress(piece.text).toHtmlEscaped(), linkColor.toHtmlEscaped(), piece.text.toHtmlEscaped());
    }
    return html + QStringLiteral("</p>");
}

QString cutName(const QString &name, qsizetype maxChars)
{
    if (name.size() <= maxChars)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    qsizetype end = maxChars - ext.size();
    if (end > 0 && name.at(end - 1).isHighSurrogate())
        --end;
    return name.left(end) + ext;
}

ChipLayout layoutChips(const QList<double> &widths, int total, double rowWidth,
                       const std::function<double(int)> &moreWidth, int maxRows)
{
    // The first n chips and, when reactions are left, the "+N" chip, laid out
    // in rows; empty when they need more than maxRows.
    const auto place = [&](int n) -> std::optional<ChipLayout> {
        ChipLayout out;
        double x = 0;
        const auto add = [&](double w) {
            if (out.rowSizes.isEmpty() || (x > 0 && x + kChipSpacing + w > rowWidth)) {
                out.rowSizes << 0;
                x = w;
            } else {
                x += (x > 0 ? kChipSpacing : 0) + w;
            }
            return out.rowSizes.size() <= maxRows;
        };
        for (int i = 0; i < n; ++i) {
            if (!add(widths.at(i)))
                return std::nullopt;
            ++out.rowSizes.last();
        }
        out.more = std::max(0, total - n);
        if (out.more > 0 && !add(moreWidth(out.more)))
            return std::nullopt;
        return out;
    };
    for (int n = int(std::min<qsizetype>(widths.size(), total)); n > 0; --n) {
        if (const auto layout = place(n))
            return *layout;
    }
    ChipLayout none;
    none.more = std::max(0, total);
    if (none.more > 0)
        none.rowSizes << 0;
    return none;
}

double bubbleMaxWidth(double windowWidth)
{
    return windowWidth > 700 ? 520.0 : windowWidth * 0.72;
}

double imageMaxSide(double windowWidth)
{
    return windowWidth > 700 ? 380.0 : 280.0;
}

QString mediaAddress(const QString &mediaId)
{
    return AppConfig::current().apiBaseUrl() + ApiEndpoints::mediaById(mediaId);
}

quint32 audioFileHash(const QString &address)
{
    quint32 h = 0;
    for (const QChar c : address) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFFu;
    return h == 0 ? 1 : h;
}

QString audioFileName(const QString &address)
{
    return QStringLiteral("audio_")
           + QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex())
           + QStringLiteral(".m4a");
}

QString legacyAudioFileName(const QString &address)
{
    return QStringLiteral("audio_") + QString::number(audioFileHash(address)) + QStringLiteral(".m4a");
}

bool hasUsableExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    const QString suffix = name.mid(dot + 1).toLower();
    if (suffix == QLatin1String("bin"))
        return false;
    for (const QMimeType &type : QMimeDatabase().mimeTypesForFileName(name))
        if (!type.isDefault() && type.suffixes().contains(suffix))
            return true;
    return false;
}

QString typedDocumentName(const QString &name, const QString &path)
{
    if (hasUsableExtension(name))
        return name;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    const QString suffix = type.preferredSuffix();
    if (!type.isValid() || type.isDefault() || suffix.isEmpty())
        return name;
    QString base = name;
    if (base.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QLatin1Char('.') + suffix;
}

DocumentText splitDocumentText(const QString &text)
{
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd > 0) {
        // A file name ends in an extension: "report.pdf", not "See the figures."
        static const QRegularExpression fileName(QStringLiteral("^[^/\\\\]*[^\\s.]\\.[A-Za-z0-9]{1,10}$"));
        const QString first = text.left(lineEnd).trimmed();
        if (first.size() <= kDocumentNameChars && fileName.match(first).hasMatch())
            return {first, text.mid(lineEnd + 1).left(kDocumentCaptionChars).trimmed()};
    }
    return {cutName(text), {}};
}

QString documentMessageText(const QString &fileName, const QString &caption)
{
    const QString name = fileName.trimmed();
    const QString words = caption.trimmed();
    if (words.isEmpty())
        return name;
    if (name.isEmpty())
        return words;
    return name + QLatin1Char('\n') + words;
}

QString documentFileName(const std::optional<QString> &text, const QString &mediaId)
{
    const QString fallback = QStringLiteral("document_") + mediaId + QStringLiteral(".bin");
    const QString trimmed = text.value_or(QString()).trimmed();
    QString name;
    if (!trimmed.isEmpty() && trimmed != QStringLiteral("📄 Document"))
        name = trimmed.contains(QLatin1Char('.')) ? trimmed : trimmed + QStringLiteral(".bin");
    else
        name = fallback;
    // A name of dots only would name the folder itself or its parent.
    static const QRegularExpression onlyDots(QStringLiteral("^[.\\s]*$"));
    if (onlyDots.match(name).hasMatch())
        name = fallback;
    // Separators, characters Windows forbids, control characters and device
    // names; Windows drops trailing dots and spaces.
    name = FileNameSanitizer::sanitize(name, QString(), 0);
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // Long names are cut before their extension so the type survives.
    constexpr qsizetype kMaxLength = 180;
    if (name.size() > kMaxLength) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
        name = name.left(kMaxLength - ext.size()) + ext;
    }
    return name;
}

QString formatClock(qint64 ms)
{
    const qint64 totalSeconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2")
        .arg((totalSeconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace nolu::bubbles
