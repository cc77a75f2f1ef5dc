#pragma once

// The upload dialog's behaviour: the file goes to "/media" with its progress,
// the returned media id is sent as a media message through the conversation's
// chat, and only a send the service took says "Attachment sent!". A failure
// shows "Upload Failed" with its text and can be retried: a failed upload from
// zero, a failed send by sending the failed message again (the uploaded media
// id, the same client message id), never a second upload. Cancel aborts the
// request and drops whatever arrives after it: nothing the user withdrew is sent.

#include "core/async/Async.h"
#include "features/chat/state/ChatSession.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <memory>
#include <optional>

namespace nolu {

class ApiClient;
class ChatNotifier;
class RequestAbort;

class UploadController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY inputsChanged)
    Q_PROPERTY(QString mediaType READ mediaType WRITE setMediaType NOTIFY inputsChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY inputsChanged)
    Q_PROPERTY(nolu::ChatSession *session READ session WRITE setSession NOTIFY inputsChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY inputsChanged)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(qint64 sentBytes READ sentBytes NOTIFY changed)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString bytesText READ bytesText NOTIFY changed)

public:
    explicit UploadController(QObject *parent = nullptr);
    ~UploadController() override;

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path);
    QString mediaType() const { return m_mediaType; }
    void setMediaType(const QString &type);
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    ChatSession *session() const { return m_session; }
    void setSession(ChatSession *session);
    QString fileName() const;

    double progress() const { return m_progress; }
    qint64 sentBytes() const { return m_sentBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    bool uploading() const { return m_uploading; }
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString title() const;
    QString percentText() const;
    QString bytesText() const;

    // When the dialog first shows and on "Retry": the upload (unless the
    // service holds the file already), then the message.
    Q_INVOKABLE void start();
    // Aborts a running upload, drops its late answer and closes.
    Q_INVOKABLE void cancel();

    // Tests and callers outside QML give the chat and the client directly.
    void setNotifier(ChatNotifier *notifier) { m_notifier = notifier; }
    void setApiClient(ApiClient *api) { m_api = api; }

Q_SIGNALS:
    void inputsChanged();
    void changed();
    // Close the dialog.
    void done();
    // The service took the media message.
    void sent();

private:
    QCoro::Task<> run(quint64 generation);
    void fail(const QString &error);
    void abortRunning();
    void forgetSend();
    ChatNotifier *notifier() const;

    QString m_filePath;
    QString m_mediaType = QStringLiteral("document");
    QString m_caption;
    QPointer<ChatSession> m_session;
    QPointer<ChatNotifier> m_notifier;
    ApiClient *m_api = nullptr;
    double m_progress = 0;
    qint64 m_sentBytes = 0;
    qint64 m_totalBytes = 0;
    bool m_uploading = false;
    QString m_error;
    async::Generation m_generation;
    // The uploaded file's media id, and the failed message that carries it.
    std::optional<QString> m_mediaId;
    QString m_failedMessageId;
    // The running request's abort; owned here so closing the dialog stops it.
    std::unique_ptr<RequestAbort> m_abort;
};

} // namespace nolu
