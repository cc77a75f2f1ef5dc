/*
 * Loads the status groups and serves them as an own row and a list of others, both computed on
 * demand from m_groups and the signed-in user. The public slots spawn coroutines; loadStatuses is
 * the one place that replaces m_groups, and rowsChanged then tells the view to read the rows
 * again. Opening the viewer shares a group with it and gives it callbacks for reporting views and
 * reloading. Photo, camera and video posts meet in uploadStatus, which reloads after a success.
 * Coroutines that touch members after waiting first check that the controller still exists.
 */
#include "features/status/ui/StatusScreenController.h"

#include "core/async/Async.h"
#include "core/media/ImagePicker.h"
#include "core/ui/NoluToast.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/FileSelectorPlugin.h"
#include "features/status/data/StatusApi.h"
#include "features/status/ui/StatusViewController.h"

#include <QStandardPaths>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcStatus, "nolu.status")

namespace nolu {

StatusScreenController::StatusScreenController(QObject *parent) : StatusScreenController(StatusDeps::current(), parent)
{
}

// The dependencies are stored in this object, so replacing StatusDeps::current() later does not
// affect a controller already made.
StatusScreenController::StatusScreenController(StatusDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
}

StatusScreenController::~StatusScreenController() = default;

QString StatusScreenController::signedInId() const
{
    const auto user = m_deps.currentUser ? m_deps.currentUser() : std::nullopt;
    return user ? user->id : QString();
}

// Matches by user id; null when nobody is signed in or the loaded groups hold none for this user.
StatusGroupPtr StatusScreenController::myGroup() const
{
    const auto user = m_deps.currentUser ? m_deps.currentUser() : std::nullopt;
    if (!user)
        return nullptr;
    for (const auto &g : m_groups)
        if (g->user.id == user->id)
            return g;
    return nullptr;
}

// With nobody signed in, all groups count as others. The order is that of m_groups, and the rows
// from others() keep it, so a row number can serve as openViewer's otherIndex.
QList<StatusGroupPtr> StatusScreenController::othersGroups() const
{
    const auto user = m_deps.currentUser ? m_deps.currentUser() : std::nullopt;
    QList<StatusGroupPtr> out;
    for (const auto &g : m_groups)
        if (!user || g->user.id != user->id)
            out << g;
    return out;
}

bool StatusScreenController::ownHasStatuses() const
{
    const auto g = myGroup();
    return g && !g->statuses.isEmpty();
}

QString StatusScreenController::ownName() const
{
    const auto user = m_deps.currentUser ? m_deps.currentUser() : std::nullopt;
    return user ? user->displayName : QStringLiteral("My Status");
}

QString StatusScreenController::ownPhoto() const
{
    const auto user = m_deps.currentUser ? m_deps.currentUser() : std::nullopt;
    return user ? user->profilePhoto.value_or(QString()) : QString();
}

QString StatusScreenController::ownSubtitle() const
{
    const auto g = myGroup();
    // The empty check must come before last(), which needs at least one element; a group can exist
    // without statuses.
    if (!g || g->statuses.isEmpty())
        return QStringLiteral("Tap to add status update");
    return status_time::formatPinpointTime(g->statuses.last().createdAt);
}

QVariantList StatusScreenController::others() const
{
    QVariantList rows;
    for (const auto &g : othersGroups()) {
        rows << QVariantMap{
            {QStringLiteral("name"), g->user.displayName},
            {QStringLiteral("photo"), g->user.profilePhoto.value_or(QString())},
            {QStringLiteral("subtitle"), g->statuses.isEmpty() ? QStringLiteral("0 updates")
                                                               : status_time::formatPinpointTime(g->statuses.last().createdAt)},
            {QStringLiteral("allViewed"), g->allViewed},
        };
    }
    return rows;
}

void StatusScreenController::start()
{
    async::spawn(loadStatuses(), "StatusScreen");
}

void StatusScreenController::reload()
{
    // Set before the load is spawned, because loadStatuses clears it when it finishes.
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    async::spawn(loadStatuses(), "StatusScreen");
}

QCoro::Task<> StatusScreenController::loadStatuses()
{
    QPointer<StatusScreenController> self(this);
    // Numbers the loads so that late answers can be told apart. If start() takes 1 and reload()
    // takes 2, the answer to load 1 fails the comparison with 2 and leaves both the list and the
    // busy flags to load 2.
    const quint64 generation = ++m_loadGeneration;
    std::optional<QList<UserStatusGroupModel>> loaded;
    try {
        StatusApi api(m_deps.api());
        loaded = co_await api.loadStatuses();
    } catch (const std::exception &e) {
        qCDebug(lcStatus) << "statuses not loaded:" << e.what();
    }
    // Only the newest load may land: an older answer never overwrites a newer list.
    if (!self || generation != m_loadGeneration)
        co_return;
    // A failed load leaves the previous groups in place, whereas a successful but empty answer
    // clears them. New group objects are made here; a viewer still open keeps its old group alive
    // through its shared pointer.
    if (loaded) {
        QList<StatusGroupPtr> groups;
        for (auto &g : *loaded)
            groups << std::make_shared<UserStatusGroupModel>(std::move(g));
        m_groups = std::move(groups);
    }
    // The busy flags are cleared after a failure too, otherwise the view would stay in its loading
    // or refreshing state.
    if (m_loading) {
        m_loading = false;
        Q_EMIT loadingChanged();
    }
    if (m_refreshing) {
        m_refreshing = false;
        Q_EMIT refreshingChanged();
    }
    Q_EMIT rowsChanged();
}

// Opening the same viewer again replaces its group and callbacks, and the unique connection keeps
// rowsChanged from being raised twice for one change.
bool StatusScreenController::openViewer(StatusViewController *viewer, int otherIndex)
{
    if (!viewer)
        return false;
    StatusGroupPtr group;
    if (otherIndex < 0) {
        group = myGroup();
    } else {
        const auto others = othersGroups();
        // An index past the end, such as one from a row that a reload has since removed, leaves
        // group null and the call returns false.
        if (otherIndex < others.size())
            group = others[otherIndex];
    }
    if (!group || group->statuses.isEmpty())
        return false;
    QPointer<StatusScreenController> self(this);
    // The callbacks are kept by the viewer and may run after this controller is gone, so they hold
    // a QPointer instead of a bare this.
    auto report = [self](const QString &id) {
        if (!self)
            return;
        // The lambda captures nothing and takes the id by value: a coroutine keeps its parameters
        // in its own frame, while captures would die with this local lambda as soon as the report
        // returns.
        auto task = [](ApiClient &client, QString statusId) -> QCoro::Task<> {
            StatusApi api(client);
            try {
                co_await api.reportView(statusId);
            } catch (const std::exception &) {
                // A view that did not reach the service is not retried.
            }
        };
        async::spawn(task(self->api(), id), "StatusScreen");
    };
    auto reload = [self] {
        if (self)
            self->reload();
    };
    // The callbacks must be in place before open(), which starts the first status and reports its
    // view at once.
    viewer->setGroup(group, report, reload, otherIndex < 0);
    viewer->open();
    // The viewer changes the group in place; the rows follow.
    connect(viewer, &StatusViewController::shownChanged, this, &StatusScreenController::rowsChanged,
            Qt::UniqueConnection);
    return true;
}

// Uses no controller state, which is why StatusComposer can call it directly. A missing plugin, a
// cancelled dialog and an empty path all give nullopt, so callers have a single case to test.
QCoro::Task<std::optional<QString>> StatusScreenController::choose(bool video)
{
    auto *selector = engine::PluginRegistry::instance().get<engine::FileSelectorPlugin>(
        QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
    if (!selector)
        co_return std::nullopt;
    engine::FileTypeGroup group;
    if (video) {
        group.label = QStringLiteral("Videos");
        group.extensions = {QStringLiteral("mov"), QStringLiteral("wmv"), QStringLiteral("mkv"), QStringLiteral("mp4"),
                            QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("mpeg"), QStringLiteral("mpg")};
    } else {
        group.label = QStringLiteral("Images");
        group.extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                            QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("gif"),
                            QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("apng")};
    }
    QList<engine::FileTypeGroup> types{group};
    QString folder = video ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) : ImagePicker::picturesFolder();
    QString noButton;
    auto path = co_await selector->openFile(std::move(types), std::move(folder), std::move(noButton));
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return path;
}

void StatusScreenController::videoStatus()
{
    async::spawn(pickAndPostVideo(), "StatusScreen");
}

QCoro::Task<> StatusScreenController::pickAndPostVideo()
{
    QPointer<StatusScreenController> self(this);
    const auto path = co_await choose(true);
    // The controller may have been destroyed while the dialog was open, and the upload needs its
    // members.
    if (!self || !path)
        co_return;
    co_await uploadVideoStatus(*path);
}

void StatusScreenController::cameraStatus()
{
    async::spawn(cameraAndPost(), "StatusScreen");
}

QCoro::Task<> StatusScreenController::cameraAndPost()
{
    QPointer<StatusScreenController> self(this);
    // No camera here: the action says so rather than doing nothing.
    if (!imagePickerProvider().hasCamera()) {
        NoluToast::error(snackBarHostProvider(), kNoCamera);
        co_return;
    }
    std::optional<PickedImage> picked;
    // Kept apart from picked, because an empty picked alone means the user took nothing, which
    // shows no message, while an exception shows the camera error.
    bool failed = false;
    try {
        PickOptions options;
        options.maxSize = QSize(1920, 1920);
        picked = co_await imagePickerProvider().pick(ImageSource::Camera, options);
    } catch (const std::exception &e) {
        qCDebug(lcStatus) << "no camera picture:" << e.what();
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        NoluToast::error(snackBarHostProvider(), kNoCamera);
    // Nothing taken: the action ends quietly.
    if (!picked)
        co_return;
    co_await uploadImageStatus(picked->path);
}

// Exceptions pass to the caller, and no reload or message follows, unlike in uploadStatus.
QCoro::Task<> StatusScreenController::postText(QString text, int gradient)
{
    StatusApi api(m_deps.api());
    QString background = status_gradients::background(gradient);
    co_await api.postText(std::move(text), std::move(background));
}

QCoro::Task<> StatusScreenController::uploadImageStatus(QString path)
{
    co_await uploadStatus(std::move(path), false);
}

QCoro::Task<> StatusScreenController::uploadVideoStatus(QString path)
{
    co_await uploadStatus(std::move(path), true);
}

// Works in two steps: the file is uploaded first, then a status is posted with the media id that
// came back. An exception in either step, or a missing id, ends in the same "Upload failed"
// message, and no reload is made.
QCoro::Task<> StatusScreenController::uploadStatus(QString path, bool video)
{
    QPointer<StatusScreenController> self(this);
    NoluToast::info(snackBarHostProvider(),
                    video ? QStringLiteral("Uploading status video...") : QStringLiteral("Uploading status image..."));
    std::optional<QString> failure;
    bool posted = false;
    try {
        StatusApi api(m_deps.api());
        const auto mediaId = co_await api.uploadMedia(path, video);
        if (mediaId) {
            QString id = *mediaId;
            co_await api.postMedia(std::move(id), video);
            posted = true;
        } else {
            // Nothing to post: the user must not think the status went up.
            failure = kNoMediaId;
        }
    } catch (const std::exception &e) {
        failure = statusErrorText(e);
    }
    // Past this point members are used again, and neither a message nor a reload is made for a
    // screen that has gone.
    if (!self)
        co_return;
    if (failure) {
        NoluToast::error(snackBarHostProvider(), QStringLiteral("Upload failed: ") + *failure);
        co_return;
    }
    if (!posted)
        co_return;
    reload();
    NoluToast::success(snackBarHostProvider(), video ? QStringLiteral("Video status posted!") : QStringLiteral("Status posted!"));
}

} // namespace nolu
