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
    explicit DownloadError(const QString &message, int status = 0, bool refused = false)
        : std::runtime_error(message.toStdString()), m_message(message), m_status(status), m_refused(refused) {}
    const QString &message() const { return m_message; }
    int status() const { return m_status; }
    // Stopped on purpose (too large, too slow from outside, an address the
    // guard refused), not by a fault: trying the address another way would
    // undo the refusal.
    bool refused() const { return m_refused; }
    // The body bytes taken from the network before a cap stopped the read.
    qint64 received() const { return m_received; }
    void setReceived(qint64 bytes) { m_received = bytes; }

private:
    QString m_message;
    int m_status;
    bool m_refused;
    qint64 m_received = 0;
};

// What any media download may take, by where its address points: the API's
// own media may be large (uploads go up to 100 MiB), anything else is held
// to tens of MiB. Every download also has a total time that grows with its
// size (the announced length, else the bytes so far) and a lowest rate, so
// no server can hold a request open by dripping bytes.
struct DownloadCaps {
    qint64 apiBytes = 256LL * 1024 * 1024;
    qint64 outsideBytes = 32LL * 1024 * 1024;
    // The total time of an outside download before its size is added.
    std::chrono::milliseconds outsideDeadline{120000};
    // The same for the API's own media.
    std::chrono::milliseconds apiDeadline{120000};
    // What an avatar may take: a profile photo is shown small.
    qint64 avatarBytes = 8LL * 1024 * 1024;
    // Each this many bytes of the size add a second to the total time.
    qint64 budgetRate = 64 * 1024;
    // Once the answer began, each rateWindow must bring minRate bytes a second.
    qint64 minRate = 1024;
    std::chrono::milliseconds rateWindow{20000};
    // What the network layer reads ahead of the file: the cap is met within this.
    qint64 readBuffer = 256 * 1024;
};
// The caps in force (tests lower them).
DownloadCaps &downloadCaps();

struct DownloadLimits {
    // Time to reach the server and send the request (0: none).
    std::chrono::milliseconds connect{0};
    // Longest stretch without any data while the answer arrives (0: none).
    std::chrono::milliseconds inactivity{0};
    int maxRedirects = 5;
    // The total time before the size is added, counted from the start and
    // never restarted by data (0: the caps' time for the origin).
    std::chrono::milliseconds total{0};
    // A lower cap than the origin's (0: the origin's), as for avatars.
    qint64 maxBytes = 0;
};

// GET of a media address streamed into `sink`, which receives only the
// body of a 2xx answer. The bearer token goes only to the API origin:
// redirects are followed here so that a hop to another origin drops it, and
// a hop from https to http is refused. Every hop off the API origin passes
// the address guard (also one the API redirects to). The body is held to
// the cap of the first address's origin, by its Content-Length and as the
// bytes arrive (the read is aborted once they pass it), and the whole
// download to its total time and lowest rate (DownloadCaps). One download
// of an address runs at a time: a second one waits for the first to end.
// Throws DownloadError.
QCoro::Task<void> streamDownload(QNetworkAccessManager &nam, QUrl url, QString token, QIODevice &sink,
                                 DownloadLimits limits);

// Downloads into `path` through a temporary file in the same folder that
// replaces `path` only when the download completed.
QCoro::Task<void> downloadToFile(QNetworkAccessManager &nam, QUrl url, QString token, QString path,
                                 DownloadLimits limits);

// Copies `from` over `to` the same way (an existing `to` is replaced whole).
void copyReplacing(const QString &from, const QString &to);

} // namespace nolu
