#pragma once

// The settings hub's state: the signed-in user's card, the two appearance
// switches over the theme mode, the version label, the invitation and logout.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace nolu {

class SettingsHubController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString displayName READ displayName NOTIFY userChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY userChanged)
    Q_PROPERTY(QString about READ about NOTIFY userChanged)
    Q_PROPERTY(QString photo READ photo NOTIFY userChanged)
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY themeChanged)
    Q_PROPERTY(bool followSystem READ followSystem NOTIFY themeChanged)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY versionChanged)
public:
    static inline const QString kInviteFailed = QStringLiteral("Could not open SMS or Share sheet");

    explicit SettingsHubController(QObject *parent = nullptr);

    QString displayName() const { return m_displayName; }
    QString subtitle() const { return m_subtitle; }
    QString about() const { return m_about; }
    QString photo() const { return m_photo; }
    bool darkMode() const;
    bool followSystem() const;
    QString versionLabel() const { return m_versionLabel; }

    // "Dark Mode" changed: toggles (dark -> light, any other -> dark).
    Q_INVOKABLE void setDarkMode(bool on);
    // "Follow System": on -> system, off -> dark.
    Q_INVOKABLE void setFollowSystem(bool on);
    Q_INVOKABLE void inviteFriend();
    Q_INVOKABLE void logout();

Q_SIGNALS:
    void userChanged();
    void themeChanged();
    void versionChanged();

private:
    void refreshUser();

    QString m_displayName;
    QString m_subtitle = QStringLiteral("@");
    QString m_about;
    QString m_photo;
    QString m_versionLabel = QStringLiteral("...");
};

} // namespace nolu
