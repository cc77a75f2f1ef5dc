#include "features/settings/ui/storage/StorageController.h"

#include "core/async/Async.h"
#include "core/ui/SnackBarHost.h"
#include "core/utils/AppTempFolder.h"
#include "features/settings/data/update/UpdateRules.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

namespace nolu {

StorageController::StorageController(QObject *parent) : QObject(parent), folder([] { return AppTempFolder::root(); })
{
}

QString StorageController::sizeText() const
{
    return update::fmtBytes(m_bytes);
}

QString StorageController::leftText(const ClearResult &result)
{
    const QString left = update::fmtBytes(result.remaining);
    if (result.failed == 0 && result.inUse > 0)
        return result.inUse == 1 ? QStringLiteral("1 file in use was kept (%1 left)").arg(left)
                                 : QStringLiteral("%1 files in use were kept (%2 left)").arg(result.inUse).arg(left);
    return QStringLiteral("Some files could not be removed (%1 left)").arg(left);
}

void StorageController::start()
{
    async::spawn(calculate(), "StorageScreen.calculate");
}

void StorageController::clearCache()
{
    if (m_clearing || m_loading)
        return;
    async::spawn(clear(), "StorageScreen.clear");
}

QCoro::Task<> StorageController::calculate()
{
    QPointer<StorageController> self(this);
    const QString root = folder();
    QFuture<qint64> counting = QtConcurrent::run([root] { return TempStorage::count(root); });
    const qint64 total = co_await counting;
    if (!self)
        co_return;
    m_bytes = total;
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<> StorageController::clear()
{
    QPointer<StorageController> self(this);
    m_clearing = true;
    Q_EMIT changed();
    const QString root = folder();
    const TempStorage::Remover remove = remover;
    const TempStorage::InUse open = inUse;
    QFuture<ClearResult> clearing = QtConcurrent::run([root, remove, open] { return TempStorage::clear(root, remove, open); });
    const ClearResult result = co_await clearing;
    if (!self)
        co_return;
    m_bytes = result.remaining;
    m_clearing = false;
    Q_EMIT changed();
    SnackBarSpec spec;
    spec.durationMs = 4000;
    spec.message = result.failed == 0 && result.inUse == 0 && result.remaining == 0 ? kCleared : leftText(result);
    snackBarHostProvider().show(std::move(spec));
}

} // namespace nolu
