#pragma once

// The about screen's version answer ("/app/version" through the API client).

#include <QJsonObject>
#include <QString>

namespace nolu {

struct AppVersionInfo {
    QString versionName = QStringLiteral("1.0.0");
    qint64 versionCode = 1;
    QString releaseNotes;
    QString releaseDate;

    // Throws FormatError when the version code is not a number or the forced
    // flag is not a boolean.
    static AppVersionInfo fromJson(const QJsonObject &json);
};

} // namespace nolu
