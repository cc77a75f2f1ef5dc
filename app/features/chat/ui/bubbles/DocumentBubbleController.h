#pragma once

// The document bubble's state: downloads the document once into the signed-in
// account's nolu_documents/<media id>/<name> and opens it with the system's
// application; files that can run code open only after a confirmation. A
// failed download is shown on the bubble; a tap on it (Retry) fetches again.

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
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    // Why the document could not be fetched this session (empty: it could).
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
public:
    // A copy must hold at least this many bytes to be used.
    static constexpr qint64 kMinCopyBytes = 10;
    // To reach the server, and the whole download's time before its size
    // is added (never restarted by data).
    static constexpr std::chrono::milliseconds kTimeout{30000};

    explicit DocumentBubbleController(QObject *parent = nullptr);

    QString mediaId() const { return m_mediaId; }
    void setMediaId(const QString &id);
    QVariant fileName() const { return m_fileName ? QVariant(*m_fileName) : QVariant(); }
    void setFileName(const QVariant &name);
    // The shown name: the message text, or "Document".
    QString label() const;
    bool downloading() const { return m_downloading; }
    QString failure() const;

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
    void failureChanged();

private:
    void setDownloading(bool on);

    QString m_mediaId;
    std::optional<QString> m_fileName;
    bool m_downloading = false;
};

} // namespace nolu
