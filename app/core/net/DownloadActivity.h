#pragma once

// When media downloads bring bytes, by address, told at most a few times a
// second: what a download shows while it runs moves with this and nothing
// else, so a download that brings a byte now and then draws as seldom, and
// one that brings nothing draws nothing.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

namespace nolu {

class DownloadActivity : public QObject {
    Q_OBJECT
public:
    static DownloadActivity &instance();

    // Body bytes of the download of `address` (as it was asked for) arrived.
    void arrived(const QString &address);
    // The download of `address` ended; a pending `moved` is not sent.
    void ended(const QString &address);

    // The shortest time between two `moved` of one address.
    static constexpr int kIntervalMs = 250;

Q_SIGNALS:
    // Bytes of `address` arrived since the last time it was sent.
    void moved(const QString &address);

private:
    DownloadActivity();
    void send(const QString &address);

    struct Entry {
        qint64 sentMs = -kIntervalMs;
        bool pending = false;
    };
    QHash<QString, Entry> m_entries;
    QElapsedTimer m_clock;
};

} // namespace nolu
