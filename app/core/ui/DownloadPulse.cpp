#include "core/ui/DownloadPulse.h"

#include "core/net/DownloadActivity.h"

#include <QUrl>

namespace nolu {

DownloadPulse::DownloadPulse(QObject *parent) : QObject(parent)
{
}

void DownloadPulse::setAddress(const QString &address)
{
    if (address == m_address)
        return;
    m_address = address;
    follow(address);
    Q_EMIT addressChanged();
}

void DownloadPulse::follow(const QString &address)
{
    QObject::disconnect(m_connection);
    m_key = address.isEmpty() ? QString() : QUrl(address).toString();
    if (m_key.isEmpty())
        return;
    // Connected only while there is an address: a view not waiting hears nothing.
    m_connection = connect(&DownloadActivity::instance(), &DownloadActivity::moved, this, [this](const QString &moved) {
        if (moved == m_key)
            Q_EMIT beat();
    });
}

} // namespace nolu
