// The signed-in user's own profile.

#include "fake/FakeService.h"

#include <QJsonArray>

namespace nolu::test::fake {

// The two edit routes change the signed-in user in place through the reference they get, after
// every check that can refuse the request, and answer with the updated profile.
void registerUsersApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/users/me"), [](const ApiRequest &, FakeUser &u) {
        return FakeService::ok(u.toJson());
    });

    s.routeAuthed("PATCH", QStringLiteral("/users/me"), [&s](const ApiRequest &r, FakeUser &u) {
        const QJsonObject body = r.body();
        // A missing or null phone_number leaves the stored number alone. A value that reduces to
        // no digits skips both checks below and clears it.
        if (body.contains(QStringLiteral("phone_number")) && !body.value(QStringLiteral("phone_number")).isNull()) {
            const QString digits = phoneDigits(r.text(QStringLiteral("phone_number")));
            if (!digits.isEmpty() && digits.size() != 10)
                return FakeService::fail(422, QStringLiteral("The phone number is invalid."), QStringLiteral("VALIDATION_ERROR"),
                                         QJsonObject{{QStringLiteral("phone_number"), QJsonArray{QStringLiteral("Enter a valid phone number.")}}});
            // The user's own record is skipped, so sending the current number again is no
            // conflict. Numbers are compared as bare digits, the form stored below.
            for (const auto &other : s.state().users) {
                if (other.id != u.id && !digits.isEmpty() && other.phone == digits)
                    return FakeService::fail(409, QStringLiteral("Phone number already registered."), QStringLiteral("PHONE_TAKEN"));
            }
            // A refused number has returned before this point, so it also keeps display_name and
            // about from being half applied.
            u.phone = digits;
        }
        // Only a JSON string is taken: null or a number leaves the field unchanged, while an empty
        // string blanks it.
        if (body.value(QStringLiteral("display_name")).isString())
            u.displayName = body.value(QStringLiteral("display_name")).toString();
        if (body.value(QStringLiteral("about")).isString())
            u.about = body.value(QStringLiteral("about")).toString();
        return FakeService::ok(u.toJson(), QStringLiteral("Profile updated."));
    });

    s.routeAuthed("POST", QStringLiteral("/users/me/avatar"), [&s](const ApiRequest &r, FakeUser &u) {
        const MultipartPart *part = r.log.part("avatar");
        if (!part || part->data.isEmpty())
            return FakeService::fail(422, QStringLiteral("The avatar field is required."), QStringLiteral("VALIDATION_ERROR"),
                                     QJsonObject{{QStringLiteral("avatar"), QJsonArray{QStringLiteral("The avatar field is required.")}}});
        // The type part is optional; without it the blob's kind is "image".
        const MultipartPart *kind = r.log.part("type");
        MediaBlob blob{newId(), u.id, part->fileName, QString::fromUtf8(part->contentType),
                       kind ? QString::fromUtf8(kind->data) : QStringLiteral("image"), part->data};
        // Stored under its new id before the profile points to that id.
        s.state().media.insert(blob.id, blob);
        u.profilePhoto = blob.id;
        return FakeService::ok(u.toJson(), QStringLiteral("Avatar updated."));
    });
}

} // namespace nolu::test::fake
