#pragma once

// Request, reply and override types of the fake service.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

namespace nolu::test {

enum class FakeTarget {
    Api,
    Rtdb
};

struct MultipartPart {
    QByteArray name;
    QString fileName; // empty for a plain field
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray data;
};

// One request as the fake received it.
struct LoggedRequest {
    FakeTarget target = FakeTarget::Api;
    QByteArray method; // "GET", "POST", ...
    // API: the path after "/api/v1" ("/auth/login"); realtime database: the
    // database path without ".json" ("/calls/abc"). Percent-encoding kept.
    QString path;
    QString rawPath; // the path as sent
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QJsonValue json; // the parsed body; undefined when it is not JSON
    QList<MultipartPart> parts;
    qint64 receivedMs = 0;

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray &name) const;
    QString bearer() const;                       // the token after "Bearer ", or empty
    QString queryValue(const QString &key) const; // fully decoded
    QJsonObject object() const { return json.toObject(); }
    const MultipartPart *part(const QByteArray &name) const;
};

// What a handler answers.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    // When set, the fake writes nothing and hands the socket over (event streams).
    std::function<void(QTcpSocket *)> takeOver;

    static Reply json(int status, const QJsonValue &value);
    static Reply raw(int status, const QByteArray &body, const QByteArray &contentType);
};

// A test's replacement for a route's answer.
struct Override {
    enum class Kind {
        Respond,  // the fixed status and body
        Handler,  // the real handler (used with a delay)
        Silence,  // accept and never answer
        Drop,     // close the connection without an answer
        Lost,     // the real handler runs, its answer never leaves (as when it is lost on the way)
        TakeOver, // `takeOver` gets the socket and answers as it likes (an answer without end)
    };
    Kind kind = Kind::Respond;
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;
    int remaining = -1; // matching requests left; -1 = every request
    QString bearer;     // only requests carrying this token; empty: every request
    // Only requests this accepts (their query, body, ...); unset: every request.
    // A request it refuses passes on to the next override or the real route,
    // and counts nothing down.
    std::function<bool(const LoggedRequest &)> match;
    std::function<void(QTcpSocket *)> takeOver;

    static Override json(int status, const QJsonValue &body);
    static Override raw(int status, const QByteArray &body, const QByteArray &contentType = "text/html");
    static Override delayed(int ms); // the real handler, answered late
    static Override silence();
    static Override drop();
    static Override lostAnswer();
    static Override socket(std::function<void(QTcpSocket *)> answer);

    Override &after(int ms)
    {
        delayMs = ms;
        return *this;
    }
    Override &times(int n)
    {
        remaining = n;
        return *this;
    }
    Override &once() { return times(1); }
    Override &from(const QString &token)
    {
        bearer = token;
        return *this;
    }
    Override &when(std::function<bool(const LoggedRequest &)> accepts)
    {
        match = std::move(accepts);
        return *this;
    }
    // Only requests whose query has `key` (with `value` when one is given).
    Override &withQuery(const QString &key, const QString &value = {});
    // Only requests whose query lacks `key`.
    Override &withoutQuery(const QString &key);
};

// The request as a route handler sees it.
struct ApiRequest {
    const LoggedRequest &log;
    QHash<QString, QString> params; // ":name" segments, decoded

    QJsonObject body() const { return log.json.toObject(); }
    QString param(const QString &name) const { return params.value(name); }
    QString text(const QString &key) const; // a body member as text (strings and numbers)
};

// Path patterns: "/media/:id" matches one segment, a trailing "/*" the rest.
bool matchPath(const QString &pattern, const QString &path, QHash<QString, QString> *params = nullptr);

QList<MultipartPart> parseMultipart(const QByteArray &contentType, const QByteArray &body);
QJsonValue parseJsonValue(const QByteArray &text); // any JSON value; undefined when not JSON
QByteArray jsonText(const QJsonValue &value);      // compact; "null" for undefined

} // namespace nolu::test
