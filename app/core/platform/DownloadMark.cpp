#include "core/platform/DownloadMark.h"

#include <QDir>
#include <QLoggingCategory>

#ifdef _WIN32
#include "core/platform/ZoneMark.h"
#endif

Q_LOGGING_CATEGORY(lcDownloadMark, "nolu.platform.downloadmark")

namespace nolu {

bool DownloadMark::mark(const QString &path)
{
#ifdef _WIN32
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const unsigned long error = zonemark::markFromInternet(native.c_str());
    if (error != 0)
        qCWarning(lcDownloadMark) << "zone mark not written, error" << error;
    return error == 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

} // namespace nolu
