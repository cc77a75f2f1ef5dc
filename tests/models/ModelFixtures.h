#pragma once

// Shared fixtures of the model tests.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace nolu::test {

// Parses a JSON object fixture; a broken fixture stops the test run.
inline QJsonObject obj(const QByteArray &json)
{
    QJsonParseError e{};
    const auto doc = QJsonDocument::fromJson(json, &e);
    if (e.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", json.constData());
    return doc.object();
}

inline const QString kMedia = QStringLiteral("https://api.test/api/v1/media/");

} // namespace nolu::test
