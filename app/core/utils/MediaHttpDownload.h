#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <stdexcept>

class QIODevice;
class QNetworkAccessManager;

namespace nolu {

// A download that did not give a complete 2xx body.
class DownloadError : public std::runtime_error {
public:
    explicit DownloadError(const QString &message, int status = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_status(status) {}
    const QString &message() const { return m_message; }
    int status() const { return m_status; }

private:
    QString m_message;
    int m_status;
};

struct DownloadLimits {
    // Time to reach the server and send the request (0: none).
    std::chrono::milliseconds connect{0};
    // Longest stretch without any data while the answer arrives (0: none).
    std::chrono::milliseconds inactivity{0};
    int maxRedirects = 5;
};

// GET of a media address streamed into `sink`, which receives only the
// body of a 2xx answer. The bearer token goes only to the API origin:
// redirects are followed here so that a hop to another origin drops it, and
// a hop from https to http is refused. Throws DownloadError.
QCoro::Task<void> streamDownload(QNetworkAccessManager &nam, QUrl url, QString token, QIODevice &sink,
                                 DownloadLimits limits);

// Downloads into `path` through a temporary file in the same folder that
// replaces `path` only when the download completed.
QCoro::Task<void> downloadToFile(QNetworkAccessManager &nam, QUrl url, QString token, QString path,
                                 DownloadLimits limits);

// Copies `from` over `to` the same way (an existing `to` is replaced whole).
void copyReplacing(const QString &from, const QString &to);

} // namespace nolu
