#pragma once

// The five notification switches, kept in the application's settings store
// (an absent key reads as on). Nothing else in the program reads them yet.

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

namespace nolu {

class NotificationSettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // [{"section", "rows": [{"key", "title", "subtitle", "icon", "value"}]}] in screen order.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)

public:
    static const QStringList &keys();

    explicit NotificationSettingsController(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    QVariantList sections() const;
    Q_INVOKABLE bool value(const QString &key) const { return m_values.value(key, true); }

    Q_INVOKABLE void load();
    Q_INVOKABLE void setValue(const QString &key, bool on);

Q_SIGNALS:
    void changed();

private:
    bool m_loading = true;
    QHash<QString, bool> m_values;
};

} // namespace nolu
