/*
 * Checks the profile texts against a set of rules, then stores them and uploads an optional photo.
 * Callers run check first, because save sends what it is given without testing it.
 */
#include "features/auth/ui/ProfileStep.h"

#include "core/api/ApiClient.h"
#include "features/auth/data/AuthRepository.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcProfileStep, "nolu.auth.profile")

namespace nolu {

// A minimum of 0 lets every about text pass, so the message for it can stay empty.
const ProfileStep::Rules ProfileStep::kLoginRules{1, QStringLiteral("Please enter your name"), 0, {}};
const ProfileStep::Rules ProfileStep::kRegisterRules{
    3, QStringLiteral("Please enter your real full name (at least 3 characters)"), 5,
    QStringLiteral("Please write a brief bio about yourself (at least 5 characters)")};

QString ProfileStep::check(const Rules &rules, const QString &name, const QString &about)
{
    // Lengths are those of the trimmed text: with a minimum of 3, " ab " counts as 2 and fails.
    if (name.trimmed().size() < rules.minNameLength)
        return rules.nameMessage;
    if (about.trimmed().size() < rules.minAboutLength)
        return rules.aboutMessage;
    return {};
}

QCoro::Task<> ProfileStep::save(AuthRepository &repository, ApiClient &api, QString about, QString name,
                                std::optional<Photo> photo)
{
    // Arguments are named locals: no temporaries inside a co_await (GCC 12).
    const std::optional<QString> aboutArg = about;
    const std::optional<QString> nameArg = name;
    co_await repository.updateProfile(aboutArg, nameArg);
    // The texts are already stored at this point, so a failing upload cannot undo them.
    if (!photo)
        co_return;
    try {
        // A path wins over bytes; a photo with neither uploads nothing.
        if (!photo->path.isEmpty()) {
            const QString path = QStringLiteral("/users/me/avatar");
            const QString field = QStringLiteral("avatar");
            co_await api.uploadFile(path, photo->path, field);
        } else if (!photo->bytes.isEmpty()) {
            const QString fileName = photo->fileName.isEmpty() ? QStringLiteral("avatar.jpg") : photo->fileName;
            co_await api.uploadBytes(photo->bytes, fileName);
        }
    } catch (const std::exception &) {
        qCInfo(lcProfileStep) << "profile photo upload failed; the profile stays without it";
    }
}

} // namespace nolu
