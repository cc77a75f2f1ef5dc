#pragma once

// The document bubble's state: downloads the document once into
// Documents/nolu_documents/<media id>/<name> and opens it with the system's
// application; files that can run code open only after a confirmation.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <chrono>
#include <optional>

namespace nolu {

class DocumentBubbleController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString mediaId READ mediaId WRITE setMediaId NOTIFY changed)
    Q_PROPERTY(QVariant fileName READ fileName WRITE setFileName NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
public:
    // A copy must hold at least this many bytes to be used.
    static constexpr qint64 kMinCopyBytes = 10;
    static constexpr std::chrono::milliseconds kTimeout{30000};

    explicit DocumentBubbleController(QObject *parent = nullptr);

    QString mediaId() const { return m_mediaId; }
    void setMediaId(const QString &id);
    QVariant fileName() const { return m_fileName ? QVariant(*m_fileName) : QVariant(); }
    void setFileName(const QVariant &name);
    // The shown name: the message text, or "Document".
    QString label() const;
    bool downloading() const { return m_downloading; }

    // Where the copy lives.
    QString copyPath() const;
    QString address() const;

    // A tap on the document; `context` is the item that shows it.
    Q_INVOKABLE void openDocument(QObject *context);
    QCoro::Task<void> openDocumentNow(QObject *context);
    Q_INVOKABLE void openWith(QObject *context);
    Q_INVOKABLE void saveAs(QObject *context);

Q_SIGNALS:
    void changed();
    void downloadingChanged();

private:
    void setDownloading(bool on);

    QString m_mediaId;
    std::optional<QString> m_fileName;
    bool m_downloading = false;
};

} // namespace nolu
