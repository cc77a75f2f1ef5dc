#pragma once

// The link preview card's state: asks the preview service for its address
// and keeps the answer while the card is shown.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace nolu {

class UrlPreviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString imageSource READ imageSource NOTIFY changed)
    Q_PROPERTY(QString domain READ domain NOTIFY changed)
public:
    explicit UrlPreviewController(QObject *parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    // A card needs a title or an image.
    bool hasCard() const { return !m_title.isEmpty() || m_hasImage; }
    QString title() const { return m_title; }
    QString description() const { return m_description; }
    // The page's http(s) image address, as text only; cleared when the
    // picture cannot be had.
    QString imageUrl() const { return m_imageUrl; }
    // What the card's Image shows: the address through the app's own
    // guarded loader ("image://remote/..."), never the address itself.
    QString imageSource() const;
    QString domain() const { return m_domain; }

    // Opens the address in the browser when it is one.
    Q_INVOKABLE void open();

Q_SIGNALS:
    void urlChanged();
    void changed();

private:
    QCoro::Task<void> load(QString url, quint64 generation);

    QString m_url;
    quint64 m_generation = 0;
    QString m_title;
    QString m_description;
    QString m_imageUrl;
    QString m_domain;
    bool m_hasImage = false;
    bool m_imageReady = false; // the loader holds the picture
};

} // namespace nolu
