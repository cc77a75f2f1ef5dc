#pragma once

// The profile step that ends both the login and the registration: the checks
// of the name and about text, then the profile update and the photo upload.
// Each screen keeps its own texts and rules; the sequence is the same.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace nolu {

class ApiClient;
class AuthRepository;

class ProfileStep {
public:
    struct Rules {
        int minNameLength = 1;
        QString nameMessage;
        int minAboutLength = 0;
        QString aboutMessage;
    };
    // Login: any name. Registration: a real name and a short bio.
    static const Rules kLoginRules;
    static const Rules kRegisterRules;

    // The photo to upload: a file on disk (sent as that file) or bytes with
    // a file name.
    struct Photo {
        QString path;
        QByteArray bytes;
        QString fileName;
    };

    // The first broken rule's message for the trimmed texts; empty when both pass.
    static QString check(const Rules &rules, const QString &name, const QString &about);

    // PATCH "/users/me" with the name and about text, then the photo upload
    // when there is one. A failed update is raised; a failed upload is only
    // logged, the profile stays without the photo.
    static QCoro::Task<> save(AuthRepository &repository, ApiClient &api, QString about, QString name,
                              std::optional<Photo> photo);
};

} // namespace nolu
