#pragma once

// A view's tie to the download of one address: `beat` each time its bytes
// moved (DownloadActivity), at most a few times a second and never while
// none arrive.

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace nolu {

class DownloadPulse : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
public:
    explicit DownloadPulse(QObject *parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString &address);

Q_SIGNALS:
    void addressChanged();
    void beat();

private:
    void follow(const QString &address);

    QString m_address;
    // The address as the download asked for it.
    QString m_key;
    QMetaObject::Connection m_connection;
};

} // namespace nolu
