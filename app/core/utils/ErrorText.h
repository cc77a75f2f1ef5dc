#pragma once

// The text of a failure, for a log line or a notice. The failures of this
// code base (ApiException, DownloadError, BoxError, ...) carry their whole
// text in what(), as UTF-8.

#include <QString>

#include <exception>

namespace nolu {

inline QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace nolu
