#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

class QQuickItem;

namespace nolu {

// One photo over the whole window (PhotoViewerScreen.qml).
class PhotoViewerScreen {
public:
    // Shows the viewer over the window of `context` and returns at once;
    // the viewer item, or null when there is no window.
    static QQuickItem *show(QObject *context, const QString &title, const QString &imageUrl,
                            const QString &tag = QString());
};

// The viewer's state: the photo's address, its cached file, whether the
// token has been read, and the two file actions.
class PhotoViewerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString imageUrl READ imageUrl WRITE setImageUrl NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QUrl cachedFile READ cachedFile NOTIFY changed)
    Q_PROPERTY(bool headersReady READ headersReady NOTIFY changed)
    Q_PROPERTY(QString source READ source NOTIFY changed)
public:
    explicit PhotoViewerController(QObject *parent = nullptr);

    QString imageUrl() const { return m_imageUrl; }
    void setImageUrl(const QString &url);
    QString address() const;
    QUrl cachedFile() const;
    bool headersReady() const { return m_headersReady; }
    // What the photo shows: the cached file, the network image once the
    // token has been read, or nothing yet.
    QString source() const;

    // "nolu_photo_" followed by the milliseconds and ".jpg".
    Q_INVOKABLE QString fileName() const;
    Q_INVOKABLE void openWith(QObject *context);
    Q_INVOKABLE void save(QObject *context);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> readToken();

    QString m_imageUrl;
    bool m_headersReady = false;
};

} // namespace nolu
