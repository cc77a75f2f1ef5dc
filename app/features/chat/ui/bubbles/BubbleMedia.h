#pragma once

// Shared by the voice note and document bubbles: the bearer token, their
// folders under Documents, and downloads that several bubbles may join.

#include "core/utils/MediaHttpDownload.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

namespace nolu::bubbles {

// The memory copy of the token, else the stored one.
QCoro::Task<QString> bearerToken();

// "<the signed-in account's folder>/<name>", created with its parents:
// another account's copies are never found there. Throws while nobody is
// signed in or when it cannot be made.
QString accountFolder(const QString &name);

// The "Authorization" header for `url`, only on the API origin.
QMap<QString, QString> authHeaders(const QString &url, const QString &token);

// Downloads `url` into `path` (temporary file, renamed after a complete 2xx
// answer). A second call for the same address while one runs waits for it
// and shares its outcome (a copy of its file when it wants another path), so
// two bubbles never write one file at once. A failure is remembered for the
// address: later calls throw its reason without a request until it is
// forgotten (Retry).
QCoro::Task<void> downloadShared(QString url, QString token, QString path, DownloadLimits limits);

// The size of `path`, or -1 when it is not a file.
qint64 fileSize(const QString &path);

} // namespace nolu::bubbles
