#pragma once

// What the module needs of Qt Multimedia outside the plug-ins: the cameras
// present, one still from the default camera, and a local file's duration.
// It lives in its own library (data/libnolu_mediakit, built from
// app/mediakit), loaded on first use, so a start that touches no camera or
// video never loads Qt Multimedia or GStreamer.

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace nolu {

class MediaKit {
public:
    virtual ~MediaKit() = default;
    virtual bool hasCamera() = 0;
    // None when no camera is present or it gave no picture in time.
    virtual QCoro::Task<std::optional<QImage>> captureStill() = 0;
    // Milliseconds; throws std::runtime_error (its text shown to the user)
    // when the file cannot be opened as media.
    virtual QCoro::Task<qint64> durationMs(QString path) = 0;
};

// The library's kit, loaded on the first call; null (with the reason logged
// once) when the library is missing.
MediaKit *mediaKit();

} // namespace nolu

// The library's entry, resolved by mediaKit().
using NoluMediaKitEntry = nolu::MediaKit *(*)();
