#include "features/profile/ui/ProfileController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/permissions/PermissionManager.h"
#include "core/ui/NoluToast.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/contacts/ui/PeopleRules.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcProfile, "nolu.profile")

namespace nolu {

namespace {
void notice(const QString &text, NoluToast::Kind kind)
{
    NoluToast::show(snackBarHostProvider(), text, 4000, kind);
}
} // namespace

ProfileController::ProfileController(QObject *parent)
    : QObject(parent), m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_user = currentUserProvider();
    connect(&authProvider(), &AuthNotifier::stateChanged, this, &ProfileController::follow);
}

void ProfileController::follow()
{
    const auto user = currentUserProvider();
    if (user == m_user)
        return;
    m_user = user;
    Q_EMIT userChanged();
}

void ProfileController::changeAvatar(int source)
{
    async::spawn(changeAvatarTask(ImageSource(source)), "ProfileController::changeAvatar");
}

QCoro::Task<> ProfileController::changeAvatarTask(ImageSource source)
{
    QPointer<ProfileController> self(this);
    if (source == ImageSource::Camera) {
        const bool granted = co_await PermissionManager::requestCamera(this);
        if (!granted || !self)
            co_return;
    }
    std::optional<PickedImage> picked;
    try {
        PickOptions options;
        options.quality = 85;
        picked = co_await imagePickerProvider().pick(source, options);
    } catch (const std::exception &e) {
        qCDebug(lcProfile) << "image pick failed:" << e.what();
        co_return;
    }
    if (!picked || !self)
        co_return;
    const QString fileName = people::avatarFileName(picked->path, m_nowMs());
    MultipartForm form;
    form.addFile(QStringLiteral("avatar"), picked->path, fileName, QStringLiteral("image/jpeg"));
    QString failure;
    try {
        co_await apiClientProvider().upload(QStringLiteral("/users/me/avatar"), form);
    } catch (const ApiException &e) {
        failure = e.toString();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        if (self)
            notice(QStringLiteral("Upload failed: ") + failure, NoluToast::Kind::Error);
        co_return;
    }
    co_await authProvider().refreshProfile();
    if (self)
        notice(kPhotoUpdated, NoluToast::Kind::Success);
}

void ProfileController::save(const QString &name, const QString &about, const QString &phone)
{
    if (m_saving)
        return;
    async::spawn(saveTask(name, about, phone), "ProfileController::save");
}

QCoro::Task<> ProfileController::saveTask(QString name, QString about, QString phone)
{
    QPointer<ProfileController> self(this);
    m_saving = true;
    Q_EMIT savingChanged();
    // Sent as typed (trimmed): an empty phone clears it.
    const auto refusal =
        co_await authProvider().updateProfileChecked(about.trimmed(), name.trimmed(), phone.trimmed());
    if (!self)
        co_return;
    m_saving = false;
    Q_EMIT savingChanged();
    if (refusal) {
        notice(QStringLiteral("Error: ") + *refusal, NoluToast::Kind::Error);
        co_return;
    }
    Q_EMIT saved();
    notice(kProfileUpdated, NoluToast::Kind::Success);
}

void ProfileController::logout()
{
    async::spawn(authProvider().logout(), "ProfileController::logout");
}

} // namespace nolu
