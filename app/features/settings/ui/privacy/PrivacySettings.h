#pragma once

// The privacy settings the service holds for the account ("/settings/privacy"),
// one key changed per PATCH. Changes are shown at once; changes of one key go
// out one after another, so an older one never lands last, and a change the
// service refuses puts back the value it holds.

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <optional>

namespace nolu {

struct PrivacyValues {
    QString lastSeen = QStringLiteral("everyone");
    QString profilePhoto = QStringLiteral("everyone");
    QString about = QStringLiteral("everyone");
    QString status = QStringLiteral("contacts");
    bool readReceipts = true;

    // From the envelope's "data"; a value of another JSON kind ends the reading
    // (the values read so far stay, the defaults for the rest).
    static PrivacyValues fromEnvelope(const QJsonObject &envelope);
    QJsonValue value(const QString &key) const;
    bool set(const QString &key, const QJsonValue &value);
};

class PrivacyController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString lastSeen READ lastSeen NOTIFY changed)
    Q_PROPERTY(QString profilePhoto READ profilePhoto NOTIFY changed)
    Q_PROPERTY(QString about READ about NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool readReceipts READ readReceipts NOTIFY changed)
    // [{"value", "label"}] of the drop-downs, in order.
    Q_PROPERTY(QVariantList choices READ choices CONSTANT)

public:
    static inline const QString kSaveFailed = QStringLiteral("Could not save the privacy setting. Please try again.");

    explicit PrivacyController(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    QString lastSeen() const { return m_shown.lastSeen; }
    QString profilePhoto() const { return m_shown.profilePhoto; }
    QString about() const { return m_shown.about; }
    QString status() const { return m_shown.status; }
    bool readReceipts() const { return m_shown.readReceipts; }
    QVariantList choices() const;
    const PrivacyValues &shown() const { return m_shown; }

    Q_INVOKABLE void load();
    // A drop-down pick ("last_seen", "profile_photo", "about", "status").
    Q_INVOKABLE void choose(const QString &key, const QString &value);
    Q_INVOKABLE void setReadReceipts(bool on);

    QCoro::Task<> loadTask();

Q_SIGNALS:
    void changed();
    // Every PATCH of the key has been answered and nothing waits for it.
    void settled(const QString &key);

private:
    void change(const QString &key, const QJsonValue &value);
    QCoro::Task<> saveKey(QString key);

    bool m_loading = true;
    PrivacyValues m_shown;
    PrivacyValues m_held;                 // what the service holds as far as we know
    QHash<QString, QJsonValue> m_waiting; // key -> the newest value not yet sent
    QHash<QString, bool> m_sending;
};

} // namespace nolu
