#include "core/net/DownloadActivity.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace nolu {

DownloadActivity &DownloadActivity::instance()
{
    static DownloadActivity activity;
    return activity;
}

DownloadActivity::DownloadActivity()
{
    m_clock.start();
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
}

void DownloadActivity::arrived(const QString &address)
{
    // Views listen on the UI thread; a download elsewhere shows nothing.
    if (QThread::currentThread() != thread())
        return;
    Entry &entry = m_entries[address];
    if (entry.pending)
        return;
    const qint64 since = m_clock.elapsed() - entry.sentMs;
    if (since >= kIntervalMs) {
        send(address);
        return;
    }
    // Sent at the end of the interval, so the last bytes of a burst show too.
    entry.pending = true;
    QTimer::singleShot(int(kIntervalMs - since), this, [this, address] {
        const auto it = m_entries.find(address);
        if (it != m_entries.end() && it->pending)
            send(address);
    });
}

void DownloadActivity::ended(const QString &address)
{
    if (QThread::currentThread() == thread())
        m_entries.remove(address);
}

void DownloadActivity::send(const QString &address)
{
    Entry &entry = m_entries[address];
    entry.pending = false;
    entry.sentMs = m_clock.elapsed();
    Q_EMIT moved(address);
}

} // namespace nolu
