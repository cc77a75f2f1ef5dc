// Media blobs: multipart upload and download by id, both for signed-in users.

#include "fake/FakeService.h"

#include <QJsonArray>

namespace nolu::test::fake {

void registerMediaApi(FakeService &s)
{
    s.routeAuthed("POST", QStringLiteral("/media"), [&s](const ApiRequest &r, FakeUser &u) {
        const MultipartPart *file = r.log.part("file");
        // Only the part's presence is required, so an empty file is accepted and reported with
        // size 0.
        if (!file)
            return FakeService::fail(422, QStringLiteral("The file field is required."), QStringLiteral("VALIDATION_ERROR"),
                                     QJsonObject{{QStringLiteral("file"), QJsonArray{QStringLiteral("The file field is required.")}}});
        const MultipartPart *kind = r.log.part("type");
        // Missing details get defaults: a generic binary content type and the kind "document". The
        // uploader's id is kept with the blob.
        MediaBlob blob{newId(), u.id, file->fileName,
                       file->contentType.isEmpty() ? QStringLiteral("application/octet-stream") : QString::fromUtf8(file->contentType),
                       kind ? QString::fromUtf8(kind->data) : QStringLiteral("document"), file->data};
        s.state().media.insert(blob.id, blob);
        // The answer is read from the stored values, so the client sees the defaults that were
        // filled in. The id is sent under two keys, and the url leads to the download route below.
        return FakeService::ok(QJsonObject{{QStringLiteral("uuid"), blob.id},
                                           {QStringLiteral("id"), blob.id},
                                           {QStringLiteral("type"), blob.kind},
                                           {QStringLiteral("mime_type"), blob.contentType},
                                           {QStringLiteral("file_name"), blob.fileName},
                                           {QStringLiteral("size"), qint64(blob.bytes.size())},
                                           {QStringLiteral("url"), s.baseUrl() + QStringLiteral("/media/") + blob.id}},
                               QStringLiteral("Uploaded."));
    });

    // Knowing the id is enough for a signed-in user; the uploader is not compared, so other people
    // can load what was shared with them.
    s.routeAuthed("GET", QStringLiteral("/media/:id"), [&s](const ApiRequest &r, FakeUser &) {
        const auto it = s.state().media.constFind(r.param(QStringLiteral("id")));
        if (it == s.state().media.constEnd())
            return FakeService::fail(404, QStringLiteral("Media not found."), QStringLiteral("NOT_FOUND"));
        // The bytes go out bare under their stored content type, without the JSON wrapping of the
        // other answers.
        return Reply::raw(200, it->bytes, it->contentType.toUtf8());
    });
}

} // namespace nolu::test::fake
