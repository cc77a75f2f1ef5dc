#pragma once

// What the attachment flow knows about each media type, and the small rules
// it applies to a chosen file: its name, its size limit, the texts shown and
// the message text sent.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu::attachments {

// The largest file the service takes: 100 MiB, the limit included.
inline constexpr qint64 kMaxUploadBytes = 104857600;
// The longest video, in whole seconds.
inline constexpr int kMaxVideoSeconds = 60;

struct MediaSpec {
    QString type;                        // "image", "video", "document", "audio"
    QString confirmTitle;                // empty: no confirmation
    QString icon;                        // icon of the confirmation title
    std::optional<QString> mimeOverride; // none: the client takes it from the extension
    QString defaultText;                 // empty: the file name
};

MediaSpec specFor(const QString &mediaType);

// The part of `path` after the last "/" or "\".
QString fileNameOf(const QString &path);
// After the last "." of the name, lower case; empty without one.
QString extensionOf(const QString &fileName);
// Bytes in MB of 1,048,576 bytes, with `decimals` places.
QString megabytes(qint64 bytes, int decimals);
// The file's length, 0 when it is missing or cannot be read.
qint64 fileSize(const QString &path);
bool exceedsLimit(qint64 bytes);
QString limitMessage(const QString &fileName, qint64 bytes);
// Durations are compared in whole seconds, rounded down.
bool videoTooLong(qint64 durationMs);
// The caption when one was typed, else the type's text (the file name for
// documents and any other type); a document's file name, then its caption
// on the next line.
QString messageText(const QString &mediaType, const QString &fileName, const QString &caption);
// data."uuid", else data."id" in text form; none when neither gives one.
std::optional<QString> mediaIdOf(const QJsonObject &envelope);

} // namespace nolu::attachments
