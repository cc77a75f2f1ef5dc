#pragma once

// The own profile: follows the signed-in user, changes the photo (camera or
// gallery, uploaded at once), saves the edit sheet through AuthNotifier and
// logs out. A change the service refuses keeps the sheet open with the
// service's reason.

#include "core/media/ImagePicker.h"
#include "features/auth/models/UserModel.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <functional>

namespace nolu {

class ProfileController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    Q_PROPERTY(QString username READ username NOTIFY userChanged)
    Q_PROPERTY(QString email READ email NOTIFY userChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY userChanged)
    Q_PROPERTY(QString photo READ photo NOTIFY userChanged)
    Q_PROPERTY(QString about READ about NOTIFY userChanged)
    Q_PROPERTY(QString aboutShown READ aboutShown NOTIFY userChanged)
    Q_PROPERTY(QString emailShown READ emailShown NOTIFY userChanged)
    Q_PROPERTY(bool online READ online NOTIFY userChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    static inline const QString kDefaultAbout = QStringLiteral("Baat Nolu Karo! 🚀");
    static inline const QString kPhotoUpdated = QStringLiteral("Profile photo updated!");
    static inline const QString kProfileUpdated = QStringLiteral("Profile updated!");

    explicit ProfileController(QObject *parent = nullptr);

    bool hasUser() const { return m_user.has_value(); }
    QString userId() const { return m_user ? m_user->id : QString(); }
    QString displayName() const { return m_user ? m_user->displayName : QString(); }
    QString username() const { return m_user ? m_user->username.value_or(QString()) : QString(); }
    QString email() const { return m_user ? m_user->email.value_or(QString()) : QString(); }
    QString phone() const { return m_user ? m_user->phoneNumber.value_or(QString()) : QString(); }
    QString photo() const { return m_user ? m_user->profilePhoto.value_or(QString()) : QString(); }
    QString about() const { return m_user ? m_user->about.value_or(QString()) : QString(); }
    QString aboutShown() const { return about().isEmpty() ? kDefaultAbout : about(); }
    QString emailShown() const { return m_user && m_user->email ? *m_user->email : QStringLiteral("—"); }
    bool online() const { return m_user && m_user->isOnline; }
    bool saving() const { return m_saving; }

    // A source chosen in the sheet: ImagePickerService.Camera or .Gallery.
    Q_INVOKABLE void changeAvatar(int source);
    // The edit sheet's "Save Changes"; `saved` closes it.
    Q_INVOKABLE void save(const QString &name, const QString &about, const QString &phone);
    Q_INVOKABLE void logout();

    QCoro::Task<> changeAvatarTask(ImageSource source);
    QCoro::Task<> saveTask(QString name, QString about, QString phone);

    // Tests: the clock of the generated file name.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

Q_SIGNALS:
    void userChanged();
    void savingChanged();
    void saved();

private:
    void follow();

    std::optional<UserModel> m_user;
    bool m_saving = false;
    std::function<qint64()> m_nowMs;
};

} // namespace nolu
