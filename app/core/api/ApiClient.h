#pragma once

// The one client of the service's JSON API: base address, time-outs, default
// headers, the bearer token (API origin only), the envelope check, and every
// failure turned into ApiException.

#include "core/api/ApiException.h"
#include "core/api/CappedBody.h"
#include "core/api/FormatError.h"
#include "core/config/AppConfig.h"
#include "core/storage/TokenStorage.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class QHttpMultiPart;
class QNetworkReply;

namespace nolu {

struct ApiClientOptions {
    QString baseUrl; // "<origin>/api/v1"
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds sendTimeout{25000};
    std::chrono::milliseconds receiveTimeout{25000};
    QList<QSslCertificate> extraCaCertificates; // trusted besides the system's
    // When set, the session's token in place of the stored one (two users in one process, in tests).
    std::optional<QString> sessionToken;
    // The most an answer may take, unless its call asks more; past it the
    // read stops and the call fails with "TOO_LARGE".
    qint64 answerCap = api::kAnswerCap;

    static ApiClientOptions fromConfig(const AppConfig &config);
};

using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

// Lets the owner of an upload stop it: the request is aborted and the call
// fails with the code "CANCELLED".
class RequestAbort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void abort();
    bool isAborted() const { return m_aborted; }

Q_SIGNALS:
    void aborted();

private:
    bool m_aborted = false;
};

// Fields of a multipart form, sent in the order added.
class MultipartForm {
public:
    struct Part {
        QString name;
        QByteArray value;    // a text field, or the bytes of a file part
        QString filePath;    // a file part streamed from disk
        QString fileName;    // set for file parts
        QString contentType; // set for file parts
        bool isFile = false;
    };
    MultipartForm &addField(const QString &name, const QString &value);
    MultipartForm &addFile(const QString &name, const QString &filePath, const QString &fileName,
                           const QString &contentType);
    MultipartForm &addBytes(const QString &name, const QByteArray &bytes, const QString &fileName,
                            const QString &contentType);
    const QList<Part> &parts() const { return m_parts; }

private:
    QList<Part> m_parts;
};

// What an upload sends for one file: name, media kind and part content type.
struct UploadPlan {
    QString fileName;
    QString extension;
    QString kind;
    QString contentType;
};

// A 2xx answer of the service before its envelope is read.
struct ApiAnswer {
    int status = 0;
    QByteArray body;
};

class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(TokenStorage storage = TokenStorage(), ApiClientOptions options = ApiClientOptions::fromConfig(AppConfig::current()),
                       QObject *parent = nullptr);
    ~ApiClient() override;

    // Each yields the whole envelope when "success" is true. Failures: ApiException;
    // FormatError for an answer that is not an envelope; std::invalid_argument
    // for a path that is not relative to the base address.
    QCoro::Task<QJsonObject> get(QString path, QVariantMap queryParameters = {});
    // As get, with the envelope left unread: a caller that already holds an
    // identical answer need not parse it again (envelope() reads it).
    // `maxBytes` raises the answer's cap for the few answers that must be large.
    QCoro::Task<ApiAnswer> getAnswer(QString path, QVariantMap queryParameters = {}, qint64 maxBytes = 0);
    // The envelope get() would yield for this answer, or its failure.
    static QJsonObject envelope(const ApiAnswer &answer);
    QCoro::Task<QJsonObject> post(QString path, std::optional<QJsonObject> data = std::nullopt);
    QCoro::Task<QJsonObject> patch(QString path, QJsonObject data);
    // DELETE ("delete" is taken by the language).
    QCoro::Task<QJsonObject> del(QString path, std::optional<QJsonObject> data = std::nullopt);
    // As post / patch with the body given as JSON text, where its member order is fixed.
    QCoro::Task<QJsonObject> postText(QString path, QByteArray jsonBody);
    QCoro::Task<QJsonObject> patchText(QString path, QByteArray jsonBody);
    QCoro::Task<QJsonObject> upload(QString path, MultipartForm form, UploadProgress onSendProgress = {},
                                    RequestAbort *abort = nullptr);
    QCoro::Task<QJsonObject> uploadFile(QString path, QString filePath, QString fieldName = QStringLiteral("file"),
                                        std::optional<QString> mediaType = std::nullopt,
                                        std::optional<QString> mimeOverride = std::nullopt,
                                        UploadProgress onSendProgress = {}, RequestAbort *abort = nullptr);
    QCoro::Task<QJsonObject> uploadBytes(QByteArray bytes, QString fileName);

    // The kind and content type uploadFile / uploadBytes send (FormatError for
    // an unparsable mimeOverride).
    static UploadPlan planFileUpload(const QString &filePath, const std::optional<QString> &mediaType,
                                     const std::optional<QString> &mimeOverride);
    static UploadPlan planBytesUpload(const QString &fileName);

    const ApiClientOptions &options() const { return m_options; }

Q_SIGNALS:
    // The service refused the token a request carried (401) while that token
    // is still the one signed in: the session has expired or was ended. The
    // stored sign-in stays; SessionExpiry decides what follows.
    void sessionRejected();
    // The service took a request that carried the token signed in now.
    void sessionAccepted();

private:
    // The token a request would carry now (the memory copy, not the stores).
    QString currentToken() const;
    QUrl urlFor(const QString &path, const QVariantMap &query) const;
    QCoro::Task<QJsonObject> send(QByteArray verb, QString path, QVariantMap query, std::optional<QByteArray> body,
                                  std::optional<MultipartForm> form, UploadProgress progress,
                                  RequestAbort *abort = nullptr);
    QCoro::Task<ApiAnswer> sendForAnswer(QByteArray verb, QString path, QVariantMap query,
                                         std::optional<QByteArray> body, std::optional<MultipartForm> form,
                                         UploadProgress progress, RequestAbort *abort, qint64 maxBytes = 0);

    QNetworkAccessManager m_http;
    TokenStorage m_storage;
    ApiClientOptions m_options;
};

// The shared client of the application.
ApiClient &apiClientProvider();

} // namespace nolu
