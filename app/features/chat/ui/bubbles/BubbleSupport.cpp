#include "features/chat/ui/bubbles/BubbleSupport.h"

#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/theme/NoluTheme.h"
#include "core/utils/MediaDownloadHelper.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/UrlLauncherPlugin.h"
#include "features/chat/ui/bubbles/BubbleRules.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace nolu {

namespace {
QString imageFileName(const QString &mediaId)
{
    return QStringLiteral("nolu_image_") + mediaId + QStringLiteral(".jpg");
}

QString optText(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}
} // namespace

BubbleSupport::BubbleSupport(QObject *parent) : QObject(parent) {}

BubbleSupport *BubbleSupport::create(QQmlEngine *engine, QJSEngine *)
{
    return new BubbleSupport(engine);
}

QColor BubbleSupport::linkColor(bool isMe, bool isDark)
{
    if (isMe)
        return QColor(0x67, 0xE8, 0xF9);
    return isDark ? QColor(0x38, 0xBD, 0xF8) : QColor(0x02, 0x84, 0xC7);
}

QString BubbleSupport::formatTime(const QVariant &createdAt) const
{
    return bubbles::formatTime(optText(createdAt));
}

QVariantMap BubbleSupport::callInfo(const QVariant &text, bool groupConversation) const
{
    const std::optional<QString> t = text.isNull() || !text.isValid() ? std::nullopt : std::optional(text.toString());
    const auto info = bubbles::callInfo(t, groupConversation);
    return {{QStringLiteral("isVideo"), info.isVideo},
            {QStringLiteral("isMissed"), info.isMissed},
            {QStringLiteral("isGroup"), info.isGroup},
            {QStringLiteral("canJoin"), info.canJoin},
            {QStringLiteral("canCallBack"), info.canCallBack},
            {QStringLiteral("title"), info.title},
            {QStringLiteral("status"), info.status}};
}

QString BubbleSupport::callStatusText(const QString &text, bool isMissed) const
{
    return bubbles::callStatusText(text, isMissed);
}

QVariantMap BubbleSupport::textView(const QString &text, bool isMe, bool isDark) const
{
    const bubbles::ShownText shown = bubbles::shownText(text);
    QString firstLink;
    for (const bubbles::TextPiece &piece : bubbles::splitLinks(shown.text)) {
        if (piece.isLink) {
            firstLink = bubbles::linkAddress(piece.text);
            break;
        }
    }
    const bool links = !firstLink.isEmpty();
    return {{QStringLiteral("text"), shown.text},
            {QStringLiteral("cut"), shown.cut},
            {QStringLiteral("links"), links},
            {QStringLiteral("html"), links ? richText(shown.text, isMe, isDark) : QString()},
            {QStringLiteral("firstLink"), firstLink}};
}

void BubbleSupport::spaceLines(QObject *textDocument) const
{
    auto *quickDocument = qobject_cast<QQuickTextDocument *>(textDocument);
    QTextDocument *document = quickDocument ? quickDocument->textDocument() : nullptr;
    if (!document || document->isEmpty())
        return;
    // The change below is itself reported as a text change: done once.
    const auto spaced = [](const QTextBlock &block) {
        return block.blockFormat().lineHeightType() == QTextBlockFormat::ProportionalHeight;
    };
    if (spaced(document->firstBlock()) && spaced(document->lastBlock()))
        return;
    QTextBlockFormat format;
    format.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}

bool BubbleSupport::hasLinks(const QString &text) const
{
    return !bubbles::firstLinkAddress(text).isEmpty();
}

QString BubbleSupport::firstLink(const QString &text) const
{
    return bubbles::firstLinkAddress(text);
}

QString BubbleSupport::richText(const QString &text, bool isMe, bool isDark) const
{
    return bubbles::richParagraph(text, linkColor(isMe, isDark).name());
}

QVariantMap BubbleSupport::reactionChips(const QVariantList &reactions, int total, double rowWidth,
                                         const QString &fontFamily) const
{
    // The chip of MessageBubble.qml: its emoji at the body size in the
    // default font, the count (above 1) in small bold type 3 apart, and the
    // padding on both sides; a pixel more for rounding and the border.
    QFont emojiFont = QGuiApplication::font();
    emojiFont.setPixelSize(NoluTheme::textBody());
    QFont countFont(fontFamily.isEmpty() ? QGuiApplication::font().family() : fontFamily);
    countFont.setPixelSize(NoluTheme::textCaption());
    countFont.setBold(true);
    const QFontMetricsF emojiMetrics(emojiFont);
    const QFontMetricsF countMetrics(countFont);
    const double padding = 2.0 * NoluTheme::spaceSm() + 1;
    QList<double> widths;
    widths.reserve(reactions.size());
    for (const QVariant &v : reactions) {
        const QVariantMap chip = v.toMap();
        const int count = chip.value(QStringLiteral("count")).toInt();
        double w = std::ceil(emojiMetrics.horizontalAdvance(chip.value(QStringLiteral("emoji")).toString()));
        if (count > 1)
            w += 3 + std::ceil(countMetrics.horizontalAdvance(QString::number(count)));
        widths << w + padding;
    }
    const auto moreWidth = [&](int n) {
        return std::ceil(countMetrics.horizontalAdvance(QStringLiteral("+%1").arg(n))) + padding;
    };
    const bubbles::ChipLayout layout =
        bubbles::layoutChips(widths, std::max<int>(total, int(reactions.size())), rowWidth, moreWidth);
    QVariantList rows;
    qsizetype next = 0;
    for (int size : layout.rowSizes) {
        rows << QVariant(reactions.mid(next, size));
        next += size;
    }
    return {{QStringLiteral("rows"), rows}, {QStringLiteral("more"), layout.more}};
}

double BubbleSupport::bubbleMaxWidth(double windowWidth) const
{
    return bubbles::bubbleMaxWidth(windowWidth);
}

double BubbleSupport::imageMaxSide(double windowWidth) const
{
    return bubbles::imageMaxSide(windowWidth);
}

QString BubbleSupport::mediaAddress(const QString &mediaId) const
{
    return bubbles::mediaAddress(mediaId);
}

QVariantMap BubbleSupport::statusSign(const QString &status) const
{
    auto sign = [](const char *icon, const char *tone) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("tone"), QString::fromLatin1(tone)}};
    };
    if (status == QLatin1String("read"))
        return sign("done_all", "read");
    if (status == QLatin1String("delivered"))
        return sign("done_all", "muted");
    if (status == QLatin1String("pending"))
        return sign("schedule", "muted");
    if (status == QLatin1String("sending"))
        return sign("", "busy");
    if (status == QLatin1String("failed"))
        return sign("error_outline", "error");
    return sign("done", "muted");
}

QCoro::Task<bool> BubbleSupport::openLinkNow(QObject *context, QString link)
{
    QPointer<QObject> guard(context);
    const QUrl url(bubbles::linkAddress(link), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return false;
    bool launched = false;
    if (auto *launcher = engine::PluginRegistry::instance().get<engine::UrlLauncherPlugin>(
            QLatin1String(engine::UrlLauncherPlugin::kRegistrationName)))
        launched = co_await launcher->launch(url);
    if (!launched && guard) {
        QVariantMap arguments{{QStringLiteral("address"), url.toString()}};
        async::spawn(routerProvider().pushScreen(QStringLiteral("WebViewScreen"), QStringLiteral("core/ui/WebViewScreen.qml"),
                                                 arguments),
                     "MessageBubble");
    }
    co_return launched;
}

void BubbleSupport::openLink(QObject *context, const QString &link)
{
    async::spawn(openLinkNow(context, link), "MessageBubble");
}

void BubbleSupport::openImage(QObject *context, const QString &mediaId)
{
    async::spawn(MediaDownloadHelper::openWith(context, imageFileName(mediaId), bubbles::mediaAddress(mediaId)),
                 "MessageBubble");
}

void BubbleSupport::saveImage(QObject *context, const QString &mediaId)
{
    async::spawn(MediaDownloadHelper::saveMedia(context, imageFileName(mediaId), bubbles::mediaAddress(mediaId)),
                 "MessageBubble");
}

} // namespace nolu
