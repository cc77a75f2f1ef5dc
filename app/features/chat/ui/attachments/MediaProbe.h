#pragma once

// Reads a local video's duration before it is offered for sending: the file is
// opened in a player, loaded, measured and released.

#include <QCoroTask>
#include <QString>

namespace nolu {

class MediaProbe {
public:
    virtual ~MediaProbe() = default;
    // Milliseconds; throws std::runtime_error (its text shown to the user)
    // when the file cannot be opened as media.
    virtual QCoro::Task<qint64> durationMs(QString path) = 0;
};

// Qt Multimedia's player (the GStreamer backend) in the media kit, with no output attached.
class PlayerMediaProbe : public MediaProbe {
public:
    QCoro::Task<qint64> durationMs(QString path) override;
};

MediaProbe &mediaProbeProvider();

} // namespace nolu
