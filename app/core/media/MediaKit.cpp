#include "core/media/MediaKit.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

#ifndef _WIN32
#include <dlfcn.h>
#endif

Q_LOGGING_CATEGORY(lcMediaKit, "nolu.mediakit")

namespace nolu {

namespace {
// The folder of the module itself: the kit lies beside it.
QString moduleFolder()
{
#ifndef _WIN32
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&mediaKit), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QDir::currentPath();
}
} // namespace

MediaKit *mediaKit()
{
    static MediaKit *kit = []() -> MediaKit * {
        // Never unloaded: the kit lives until the process ends.
        auto *library = new QLibrary(QDir(moduleFolder()).filePath(QStringLiteral("nolu_mediakit")));
        auto entry = reinterpret_cast<NoluMediaKitEntry>(library->resolve("nolu_media_kit"));
        if (!entry) {
            qCWarning(lcMediaKit) << "cameras and media probing are unavailable:" << library->errorString();
            return nullptr;
        }
        return entry();
    }();
    return kit;
}

} // namespace nolu
