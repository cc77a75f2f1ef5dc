#include "core/api/ApiClient.h"

#include "core/api/ApiOrigin.h"
#include "core/api/JsonKeyOrder.h"
#include "core/api/ReadAside.h"
#include "core/di/Container.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <exception>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcApi, "nolu.api")

namespace nolu {

namespace {
const QString kTimeoutMessage = QStringLiteral("Request timed out. Check your internet connection.");
const QString kNoInternetMessage = QStringLiteral("No internet connection.");
const QString kCancelledMessage = QStringLiteral("Request cancelled.");
const QString kTooLargeMessage = QStringLiteral("The server's answer was too large.");
QString headerSafe(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return text;
}

std::optional<QString> optionalText(const QJsonValue &v)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

ApiFieldErrors orderedErrors(const QJsonObject &errors, const QByteArray &body)
{
    ApiFieldErrors out;
    QStringList order = json::memberOrder(body, QStringLiteral("errors"));
    for (const QString &key : errors.keys()) {
        if (!order.contains(key))
            order << key;
    }
    for (const QString &key : order) {
        if (errors.contains(key))
            out.append({key, errors.value(key)});
    }
    return out;
}

bool isNullish(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// A failure answer of the service (a status outside 2xx).
[[noreturn]] void throwErrorAnswer(int status, const QByteArray &body)
{
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw ApiException(QStringLiteral("Server error (%1)").arg(status), std::nullopt, status);
    const QJsonObject o = doc.object();
    const QJsonValue errors = o.value(QLatin1String("errors"));
    throw ApiException(optionalText(o.value(QLatin1String("message"))).value_or(QStringLiteral("Request failed")),
                       optionalText(o.value(QLatin1String("error_code"))), status,
                       errors.isObject() ? std::optional<ApiFieldErrors>(orderedErrors(errors.toObject(), body))
                                         : std::nullopt);
}

QJsonObject checkEnvelope(int status, const QByteArray &body)
{
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw formatError(QStringLiteral("the answer is not a JSON object"));
    const QJsonObject o = doc.object();
    const QJsonValue success = o.value(QLatin1String("success"));
    if (success.isBool() && success.toBool())
        return o;
    const QJsonValue message = o.value(QLatin1String("message"));
    const QJsonValue code = o.value(QLatin1String("error_code"));
    const QJsonValue errors = o.value(QLatin1String("errors"));
    if ((!isNullish(message) && !message.isString()) || (!isNullish(code) && !code.isString())
        || (!isNullish(errors) && !errors.isObject()))
        throw formatError(QStringLiteral("the answer's envelope has members of the wrong type"));
    throw ApiException(message.isString() ? message.toString() : QStringLiteral("Unknown error"), optionalText(code),
                       status,
                       errors.isObject() ? std::optional<ApiFieldErrors>(orderedErrors(errors.toObject(), body))
                                         : std::nullopt);
}

// checkEnvelope, for a large answer on the thread pool.
QCoro::Task<QJsonObject> readEnvelope(ApiAnswer answer)
{
    return api::readAside(std::move(answer), [](const QJsonObject &envelope) { return envelope; });
}

QString mimeForExtension(const QString &ext)
{
    // Our own table first, so both platforms agree on the common kinds.
    static const QHash<QString, QString> table{
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
        {"avi", "video/x-msvideo"},
        {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/x-wav"},
        {"aac", "audio/aac"},
        {"ogg", "audio/ogg"},
        {"m4a", "audio/mp4"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"json", "application/json"},
        {"zip", "application/zip"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    };
    if (ext.isEmpty())
        return QStringLiteral("application/octet-stream");
    const auto it = table.constFind(ext);
    if (it != table.constEnd())
        return *it;
    const auto types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + ext);
    if (!types.isEmpty() && !types.first().isDefault())
        return types.first().name();
    return QStringLiteral("application/octet-stream");
}

QString kindFor(const QString &ext, const std::optional<QString> &mediaType)
{
    static const QStringList images{"jpg", "jpeg", "png", "gif", "webp", "heic"};
    static const QStringList videos{"mp4", "mov", "avi", "mkv", "webm"};
    static const QStringList audios{"mp3", "wav", "aac", "ogg", "m4a"};
    if (images.contains(ext))
        return QStringLiteral("image");
    if (videos.contains(ext))
        return QStringLiteral("video");
    if (audios.contains(ext))
        return QStringLiteral("audio");
    return mediaType.value_or(QStringLiteral("document"));
}

void splitName(const QString &path, QString &fileName, QString &extension)
{
    fileName = path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

bool isMediaType(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+(\\s*;\\s*[A-Za-z0-9!#$&^_.+-]+=(\"[^\"\\r\\n]*\"|[A-Za-z0-9!#$&^_.+-]+))*$"));
    return re.match(text.trimmed()).hasMatch();
}
} // namespace

ApiClientOptions ApiClientOptions::fromConfig(const AppConfig &config)
{
    ApiClientOptions o;
    o.baseUrl = config.apiBaseUrl();
    o.extraCaCertificates = config.extraCaCertificates();
    return o;
}

MultipartForm &MultipartForm::addField(const QString &name, const QString &value)
{
    m_parts.append(Part{name, value.toUtf8(), {}, {}, {}, false});
    return *this;
}

MultipartForm &MultipartForm::addFile(const QString &name, const QString &filePath, const QString &fileName,
                                      const QString &contentType)
{
    m_parts.append(Part{name, {}, filePath, fileName, contentType, true});
    return *this;
}

MultipartForm &MultipartForm::addBytes(const QString &name, const QByteArray &bytes, const QString &fileName,
                                       const QString &contentType)
{
    m_parts.append(Part{name, bytes, {}, fileName, contentType, true});
    return *this;
}

ApiClient::ApiClient(TokenStorage storage, ApiClientOptions options, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_options(std::move(options))
{
    while (m_options.baseUrl.endsWith(QLatin1Char('/')))
        m_options.baseUrl.chop(1);
}

ApiClient::~ApiClient() = default;

QUrl ApiClient::urlFor(const QString &path, const QVariantMap &query) const
{
    // Only paths below the base address: an absolute address would take the token elsewhere.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")) || path.contains(QLatin1Char('\\')))
        throw std::invalid_argument("API paths are relative to the base address");
    // "." and ".." segments would be folded away on the way out and reach another endpoint.
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded == QLatin1String(".") || decoded == QLatin1String(".."))
            throw std::invalid_argument("API paths have no dot segments");
    }
    QUrl url(m_options.baseUrl + path);
    if (!query.isEmpty()) {
        QStringList pairs;
        for (auto it = query.begin(); it != query.end(); ++it) {
            const QVariant &v = it.value();
            const QString text = v.typeId() == QMetaType::Bool ? (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                               : v.toString();
            pairs << QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(text));
        }
        url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    if (!url.isValid() || !api::sameOrigin(url, QUrl(m_options.baseUrl)))
        throw std::invalid_argument("API paths are relative to the base address");
    return url;
}

QCoro::Task<QJsonObject> ApiClient::get(QString path, QVariantMap queryParameters)
{
    const ApiAnswer answer = co_await getAnswer(std::move(path), std::move(queryParameters));
    co_return co_await readEnvelope(answer);
}

QCoro::Task<ApiAnswer> ApiClient::getAnswer(QString path, QVariantMap queryParameters, qint64 maxBytes)
{
    // Arguments are named locals: GCC 12 mishandles temporaries built inside a co_await expression.
    QByteArray verb("GET");
    UploadProgress noProgress;
    co_return co_await sendForAnswer(std::move(verb), std::move(path), std::move(queryParameters), std::nullopt,
                                     std::nullopt, std::move(noProgress), nullptr, maxBytes);
}

QJsonObject ApiClient::envelope(const ApiAnswer &answer)
{
    return checkEnvelope(answer.status, answer.body);
}

QCoro::Task<QJsonObject> ApiClient::post(QString path, std::optional<QJsonObject> data)
{
    std::optional<QByteArray> body;
    if (data)
        body = QJsonDocument(*data).toJson(QJsonDocument::Compact);
    QByteArray verb("POST");
    QVariantMap noQuery;
    UploadProgress noProgress;
    co_return co_await send(std::move(verb), std::move(path), std::move(noQuery), std::move(body), std::nullopt,
                            std::move(noProgress));
}

QCoro::Task<QJsonObject> ApiClient::patch(QString path, QJsonObject data)
{
    QByteArray verb("PATCH");
    QVariantMap noQuery;
    std::optional<QByteArray> body = QJsonDocument(data).toJson(QJsonDocument::Compact);
    UploadProgress noProgress;
    co_return co_await send(std::move(verb), std::move(path), std::move(noQuery), std::move(body), std::nullopt,
                            std::move(noProgress));
}

QCoro::Task<QJsonObject> ApiClient::del(QString path, std::optional<QJsonObject> data)
{
    std::optional<QByteArray> body;
    if (data)
        body = QJsonDocument(*data).toJson(QJsonDocument::Compact);
    QByteArray verb("DELETE");
    QVariantMap noQuery;
    UploadProgress noProgress;
    co_return co_await send(std::move(verb), std::move(path), std::move(noQuery), std::move(body), std::nullopt,
                            std::move(noProgress));
}

QCoro::Task<QJsonObject> ApiClient::postText(QString path, QByteArray jsonBody)
{
    co_return co_await send("POST", std::move(path), {}, std::move(jsonBody), std::nullopt, {});
}

QCoro::Task<QJsonObject> ApiClient::patchText(QString path, QByteArray jsonBody)
{
    co_return co_await send("PATCH", std::move(path), {}, std::move(jsonBody), std::nullopt, {});
}

void RequestAbort::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    Q_EMIT aborted();
}

QCoro::Task<QJsonObject> ApiClient::upload(QString path, MultipartForm form, UploadProgress onSendProgress,
                                           RequestAbort *abort)
{
    QByteArray verb("POST");
    QVariantMap noQuery;
    std::optional<MultipartForm> parts(std::move(form));
    co_return co_await send(std::move(verb), std::move(path), std::move(noQuery), std::nullopt, std::move(parts),
                            std::move(onSendProgress), abort);
}

UploadPlan ApiClient::planFileUpload(const QString &filePath, const std::optional<QString> &mediaType,
                                     const std::optional<QString> &mimeOverride)
{
    UploadPlan plan;
    splitName(filePath, plan.fileName, plan.extension);
    plan.kind = kindFor(plan.extension, mediaType);
    if (mimeOverride) {
        if (!isMediaType(*mimeOverride))
            throw formatError(QStringLiteral("not a media type: %1").arg(*mimeOverride));
        plan.contentType = mimeOverride->trimmed();
    } else {
        plan.contentType = mimeForExtension(plan.extension);
    }
    return plan;
}

UploadPlan ApiClient::planBytesUpload(const QString &fileName)
{
    UploadPlan plan;
    splitName(fileName, plan.fileName, plan.extension);
    plan.kind = kindFor(plan.extension, std::nullopt);
    if (plan.extension.isEmpty())
        plan.contentType = QStringLiteral("application/octet-stream");
    else
        plan.contentType = QStringLiteral("image/")
                           + (plan.extension == QLatin1String("jpg") ? QStringLiteral("jpeg") : plan.extension);
    return plan;
}

QCoro::Task<QJsonObject> ApiClient::uploadFile(QString path, QString filePath, QString fieldName,
                                               std::optional<QString> mediaType, std::optional<QString> mimeOverride,
                                               UploadProgress onSendProgress, RequestAbort *abort)
{
    const UploadPlan plan = planFileUpload(filePath, mediaType, mimeOverride);
    MultipartForm form;
    form.addFile(fieldName, filePath, plan.fileName, plan.contentType);
    form.addField(QStringLiteral("type"), plan.kind);
    co_return co_await upload(std::move(path), std::move(form), std::move(onSendProgress), abort);
}

QCoro::Task<QJsonObject> ApiClient::uploadBytes(QByteArray bytes, QString fileName)
{
    const UploadPlan plan = planBytesUpload(fileName);
    MultipartForm form;
    form.addBytes(QStringLiteral("avatar"), bytes, plan.fileName, plan.contentType);
    form.addField(QStringLiteral("type"), plan.kind);
    QString path = QStringLiteral("/users/me/avatar");
    UploadProgress noProgress;
    co_return co_await upload(std::move(path), std::move(form), std::move(noProgress));
}

QCoro::Task<QJsonObject> ApiClient::send(QByteArray verb, QString path, QVariantMap query,
                                         std::optional<QByteArray> body, std::optional<MultipartForm> form,
                                         UploadProgress progress, RequestAbort *abort)
{
    const ApiAnswer answer = co_await sendForAnswer(std::move(verb), std::move(path), std::move(query),
                                                    std::move(body), std::move(form), std::move(progress), abort);
    co_return co_await readEnvelope(answer);
}

QCoro::Task<ApiAnswer> ApiClient::sendForAnswer(QByteArray verb, QString path, QVariantMap query,
                                                std::optional<QByteArray> body, std::optional<MultipartForm> form,
                                                UploadProgress progress, RequestAbort *abort, qint64 maxBytes)
{
    const QPointer<ApiClient> self(this);
    const QUrl url = urlFor(path, query);
    const QPointer<RequestAbort> stopper(abort);
    auto cancelled = [&stopper] { return stopper && stopper->isAborted(); };

    // Build the multipart body before anything goes out, so a missing file fails early.
    std::unique_ptr<QHttpMultiPart> multipart;
    if (form) {
        multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
        for (const auto &part : form->parts()) {
            QHttpPart http;
            QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(headerSafe(part.name));
            if (part.isFile) {
                disposition += QStringLiteral("; filename=\"%1\"").arg(headerSafe(part.fileName));
                http.setRawHeader("Content-Type", headerSafe(part.contentType).toUtf8());
            }
            http.setRawHeader("Content-Disposition", disposition.toUtf8());
            if (!part.filePath.isEmpty()) {
                auto *file = new QFile(part.filePath, multipart.get());
                if (!file->open(QIODevice::ReadOnly))
                    throw std::runtime_error("cannot open the file to upload");
                http.setBodyDevice(file);
            } else {
                http.setBody(part.value);
            }
            multipart->append(http);
        }
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    if (multipart)
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + multipart->boundary());
    else
        request.setRawHeader("Content-Type", "application/json");
    // Redirects never leave the origin, so the token never does either.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!m_options.extraCaCertificates.isEmpty())
            ssl.addCaCertificates(m_options.extraCaCertificates);
        request.setSslConfiguration(ssl);
    }

    QString token;
    if (m_options.sessionToken)
        token = *m_options.sessionToken;
    else
        token = co_await m_storage.getToken();
    const bool authenticated = !token.isEmpty() && api::sameOrigin(url, QUrl(m_options.baseUrl));
    if (authenticated)
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (cancelled())
        throw ApiException(kCancelledMessage, QStringLiteral("CANCELLED"));

    QPointer<QNetworkReply> reply;
    if (multipart) {
        reply = m_http.post(request, multipart.get());
        multipart.release()->setParent(reply);
    } else if (verb == "GET") {
        reply = m_http.get(request);
    } else if (verb == "POST" && !body) {
        reply = m_http.post(request, QByteArray());
    } else {
        reply = m_http.sendCustomRequest(request, verb, body.value_or(QByteArray()));
    }
    if (stopper)
        QObject::connect(stopper.data(), &RequestAbort::aborted, reply, [reply] { reply->abort(); });
    auto *capped = new api::CappedBody(reply, std::max(maxBytes, m_options.answerCap));

    // Time-outs: connect until the request went out or the first body bytes
    // moved, then send while the body moves, then receive while waiting.
    enum class Phase {
        Connect,
        Send,
        Receive
    };
    auto phase = std::make_shared<Phase>(Phase::Connect);
    auto timedOut = std::make_shared<bool>(false);
    auto wentOut = std::make_shared<bool>(false); // bytes of the request left
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(m_options.connectTimeout);
    const auto sendLimit = m_options.sendTimeout;
    const auto receiveLimit = m_options.receiveTimeout;
    QObject::connect(reply, &QNetworkReply::encrypted, timer, [=] {
        if (*phase == Phase::Connect) {
            *phase = Phase::Send;
            timer->start(sendLimit);
        }
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, [=](qint64 sent, qint64 total) {
        if (sent > 0)
            *wentOut = true;
        if (*phase != Phase::Receive && sent > 0) {
            *phase = Phase::Send;
            timer->start(sendLimit);
        }
        if (progress && total > 0 && !*timedOut && reply->error() == QNetworkReply::NoError)
            progress(sent, total);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, timer, [=] {
        *wentOut = true;
        *phase = Phase::Receive;
        timer->start(receiveLimit);
    });
    auto receiving = [=] {
        *phase = Phase::Receive;
        timer->start(receiveLimit);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, receiving);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, receiving);

    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        throw ApiException(kNoInternetMessage, QStringLiteral("NO_INTERNET")).markWentOut();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply.data(), [](QNetworkReply *r) { r->deleteLater(); });
    timer->stop();
    // Whether the service may have the request: a refused or timed-out
    // connection never got it there.
    const auto unanswered = [wentOut = *wentOut](ApiException e) {
        if (wentOut)
            e.markWentOut();
        return e;
    };
    if (cancelled())
        throw unanswered(ApiException(kCancelledMessage, QStringLiteral("CANCELLED")));

    if (capped->exceeded()) {
        qCDebug(lcApi).noquote() << verb << path << "answer past its cap of" << capped->cap() << "bytes, stopped after"
                                 << capped->received();
        throw ApiException(kTooLargeMessage, QStringLiteral("TOO_LARGE"));
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (*timedOut || error == QNetworkReply::TimeoutError) {
        qCDebug(lcApi).noquote() << verb << path << "timed out";
        throw unanswered(ApiException(kTimeoutMessage, QStringLiteral("TIMEOUT")));
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
        qCDebug(lcApi).noquote() << verb << path << "failed without an answer:" << error;
        throw unanswered(ApiException(kNoInternetMessage, QStringLiteral("NO_INTERNET")));
    }
    const int status = statusAttr.toInt();
    const QByteArray answer = capped->take();
    if (capped->exceeded())
        throw ApiException(kTooLargeMessage, QStringLiteral("TOO_LARGE"));
    if (status < 200 || status > 299) {
        qCDebug(lcApi).noquote() << verb << path << "answered" << status;
        // Only for the session whose token it carried: a late answer of a
        // session that ended since says nothing about the one signed in now.
        if (status == 401 && authenticated && self && token == currentToken())
            Q_EMIT sessionRejected();
        throwErrorAnswer(status, answer);
    }
    if (authenticated && self && token == currentToken())
        Q_EMIT sessionAccepted();
    co_return ApiAnswer{status, answer};
}

QString ApiClient::currentToken() const
{
    return m_options.sessionToken ? *m_options.sessionToken : TokenStorage::memoryToken();
}

ApiClient &apiClientProvider()
{
    return Container::instance().resolve<ApiClient>([] { return std::make_unique<ApiClient>(tokenStorageProvider()); });
}

} // namespace nolu
