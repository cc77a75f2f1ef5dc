#pragma once

#include <QCoroTask>
#include <QQuickItem>
#include <QUrl>

namespace nolu {

// The state behind AuthenticatedImage: the media cache's file for an
// address, looked up at once and downloaded when missing.
class AuthenticatedImageLoader : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QUrl localFile READ localFile NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
public:
    explicit AuthenticatedImageLoader(QQuickItem *parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString &address);
    QUrl localFile() const { return m_file; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }

Q_SIGNALS:
    void addressChanged();
    void stateChanged();
    // After the frame that follows each load (file or failure).
    void loaded();

protected:
    void componentComplete() override;

private:
    void check();
    QCoro::Task<void> download(quint64 generation, QString address);
    void afterNextFrame();

    QString m_address;
    QUrl m_file;
    bool m_loading = false;
    bool m_failed = false;
    quint64 m_generation = 0;
};

} // namespace nolu
