/*
 * Measures a video through the shared media kit and gives callers their probe through the
 * container.
 */
#include "features/chat/ui/attachments/MediaProbe.h"

#include "core/di/Container.h"
#include "core/media/MediaKit.h"

#include <stdexcept>

namespace nolu {

QCoro::Task<qint64> PlayerMediaProbe::durationMs(QString path)
{
    MediaKit *kit = mediaKit();
    // The throw happens inside the coroutine, so the caller meets it when awaiting.
    if (!kit)
        throw std::runtime_error("videos cannot be read on this system");
    co_return co_await kit->durationMs(std::move(path));
}

MediaProbe &mediaProbeProvider()
{
    return Container::instance().resolve<MediaProbe>([] { return std::make_unique<PlayerMediaProbe>(); });
}

} // namespace nolu
