#pragma once

// The document bubble's state: downloads the document once into the signed-in
// account's nolu_documents/<media id>/<name> and opens it with the system's
// application; files that can run code open only after a confirmation. A
// failed download is shown on the bubble; a tap on it (Retry) fetches again.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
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
    // Under the name: the caption it was sent with.
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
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
    // The shown name: the file's own name where this account sent it, else
    // the name the message text gives (its first line when a caption
    // follows; a text of a caption alone stands for the name), or "Document".
    QString label() const;
    QString caption() const;

    // The sender keeps the name of the file it sent as a document, which
    // its message text (a caption) no longer carries.
    static void rememberSentName(const QString &mediaId, const QString &fileName);
    bool downloading() const { return m_downloading; }
    QString failure() const;

    // Where the copy lives (before its bytes have typed it).
    QString copyPath() const;
    // The local copy, downloaded when missing; a name without a usable
    // extension gets the one its bytes call for.
    QCoro::Task<QString> ensureCopy();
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
    // The name to offer outside (open with, save as): typed by the bytes
    // of the copy when the shown name has no usable extension.
    QCoro::Task<QString> outsideName();
    enum class HandOut {
        OpenWith,
        SaveAs
    };
    QCoro::Task<void> handOutNow(QPointer<QObject> context, HandOut how);

    QString m_mediaId;
    std::optional<QString> m_fileName; // the name the message text gives
    QString m_caption;                 // the caption it carries after the name
    std::optional<QString> m_ownName;
    bool m_downloading = false;
};

} // namespace nolu
