#pragma once

// The desktop sessions linked to the account ("/auth/devices"): the list
// (each named by its device name and platform, this app's own session marked,
// ended ones left out), the logout of one session (the own one included),
// and linking a new desktop through the QR scanner. A device without an id is never sent to the
// service: a DELETE on the collection path could end every session.

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <optional>

namespace nolu {

struct LinkedDevice {
    QString id;
    QString name;
    QString platform; // as the service names it, "Windows" for "windows"
    // The platform and "Last active: " with the time relative to now, or
    // "Active Session" when the service gives no time.
    QString subtitle;
    bool desktop = true;  // the Windows icon, else a laptop
    bool current = false; // the session this app runs on ("This device")
    bool ended = false;   // the service reports the session over

    static LinkedDevice fromJson(const QJsonObject &o, const QDateTime &now);
    QVariantMap toMap() const;
};

// "just now", "5 minutes ago", "3 hours ago", "yesterday", "4 days ago", or
// the date ("3 Mar 2025") for anything older than a week.
QString relativeTime(const QDateTime &at, const QDateTime &now);
// A "last_active" value: milliseconds or seconds since 1970, as a number or
// digits, or an ISO 8601 time; none when it is none of these.
std::optional<QDateTime> lastActiveTime(const QJsonValue &value);

class LinkedDevicesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    static inline const QString kLoadFailed = QStringLiteral("Failed to load linked devices");
    static inline const QString kLoggedOut = QStringLiteral("Device logged out successfully");
    static inline const QString kLogoutFailed = QStringLiteral("Failed to log out device");

    // The devices of an answer; nullopt when it has no "data" (the list stays).
    // Throws FormatError for a "data", "devices" or element of the wrong kind.
    // Sessions the service reports ended are left out.
    static std::optional<QList<LinkedDevice>> parse(const QJsonObject &envelope,
                                                    const QDateTime &now = QDateTime::currentDateTimeUtc());
    Q_INVOKABLE static QString question(const QString &name);

    explicit LinkedDevicesController(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    QVariantList devices() const;
    QString errorText() const { return m_error; }
    const QList<LinkedDevice> &deviceList() const { return m_devices; }

    Q_INVOKABLE void load();
    // After the user said yes.
    Q_INVOKABLE void revoke(const QString &id);
    // "Link a Device": the scanner, then a reload whatever it did.
    Q_INVOKABLE void linkDevice();

    QCoro::Task<> loadTask();
    QCoro::Task<> revokeTask(QString id);

Q_SIGNALS:
    void changed();

private:
    bool m_loading = true;
    QList<LinkedDevice> m_devices;
    QString m_error;
    quint64 m_generation = 0;
};

} // namespace nolu
