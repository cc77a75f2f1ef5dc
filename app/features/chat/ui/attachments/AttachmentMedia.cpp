/*
 * Maps a media type and a path to the texts, icon, MIME type and limits of the attachment flow.
 * The functions keep no state: apart from fileSize, which reads the file system, each result
 * follows from the arguments alone. Names come from fileNameOf, the default message text from
 * specFor, and mediaIdOf reads the reply to an upload so that the message can refer to the stored
 * file.
 */
#include "features/chat/ui/attachments/AttachmentMedia.h"

#include "features/chat/ui/bubbles/BubbleRules.h"

#include <QFileInfo>
#include <QJsonValue>

namespace nolu::attachments {

MediaSpec specFor(const QString &mediaType)
{
    if (mediaType == QLatin1String("image"))
        return {mediaType, QStringLiteral("Send Photo"), QStringLiteral("image"), QStringLiteral("image/jpeg"),
                QStringLiteral("📷 Photo")};
    if (mediaType == QLatin1String("video"))
        return {mediaType, QStringLiteral("Send Video"), QStringLiteral("videocam"), QStringLiteral("video/mp4"),
                QStringLiteral("📹 Video")};
    if (mediaType == QLatin1String("audio"))
        return {mediaType, QString(), QString(), QStringLiteral("audio/aac"), QStringLiteral("🎤 Voice message")};
    // Any unknown type is handled like a document but keeps its own type string.
    return {mediaType, QStringLiteral("Send Document"), QStringLiteral("description"), std::nullopt, QString()};
}

QString fileNameOf(const QString &path)
{
    // lastIndexOf gives -1 when a separator is absent, so a bare "a.pdf" has cut -1 and is
    // returned whole from index 0.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "a.tar.GZ" gives "gz", and a name that ends in a dot gives an empty string.
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

QString megabytes(qint64 bytes, int decimals)
{
    return QString::number(double(bytes) / 1048576.0, 'f', decimals);
}

qint64 fileSize(const QString &path)
{
    const QFileInfo info(path);
    // A folder also counts as 0, so the result alone does not tell an empty file from an unusable
    // path.
    return info.exists() && info.isFile() ? info.size() : 0;
}

bool exceedsLimit(qint64 bytes)
{
    return bytes > kMaxUploadBytes;
}

QString limitMessage(const QString &fileName, qint64 bytes)
{
    // Both values go into one arg() call: a file name that itself contains "%2" is then not filled
    // in by the second value.
    return QStringLiteral("Selected file \"%1\" is %2 MB, which exceeds the maximum limit of 100 MB. "
                          "Please choose a file up to 100 MB.")
        .arg(fileName, megabytes(bytes, 1));
}

bool videoTooLong(qint64 durationMs)
{
    // The division drops the rest: 60999 ms counts as 60 seconds and passes, 61000 ms is too long.
    return durationMs / 1000 > kMaxVideoSeconds;
}

QString messageText(const QString &mediaType, const QString &fileName, const QString &caption)
{
    // A document keeps its file name for the receiver: the caption follows it.
    if (mediaType == QLatin1String("document"))
        return bubbles::documentMessageText(fileName, caption);
    if (!caption.isEmpty())
        return caption;
    const MediaSpec spec = specFor(mediaType);
    return spec.defaultText.isEmpty() ? fileName : spec.defaultText;
}

std::optional<QString> mediaIdOf(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonObject object = data.toObject();
    const auto textOf = [](const QJsonValue &v) -> std::optional<QString> {
        // An empty string counts as no id, so an empty "uuid" still lets "id" be used.
        if (v.isString())
            return v.toString().isEmpty() ? std::nullopt : std::optional<QString>(v.toString());
        if (v.isDouble()) {
            // Whole numbers are printed as integers because the default double format keeps six
            // digits: 1234567 would become "1.23457e+06".
            const double d = v.toDouble();
            // 42, not "42.0".
            return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
        }
        return std::nullopt;
    };
    if (auto uuid = textOf(object.value(QStringLiteral("uuid"))))
        return uuid;
    return textOf(object.value(QStringLiteral("id")));
}

} // namespace nolu::attachments
