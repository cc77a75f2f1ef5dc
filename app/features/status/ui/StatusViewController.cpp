/*
 * Plays the statuses of one group in turn, driven by a ticker that adds up elapsed time until the
 * status has had its duration. setGroup must come before open; from there startStory begins each
 * status, next and prev move between them, and finish ends the run. The clock is held while media
 * loads, the viewers sheet is open or a deletion is being asked about, and resumeUnlessWaiting is
 * the shared check before it runs again. Network work runs in coroutines that recheck the object
 * and m_shown before changing what is on screen.
 */
#include "features/status/ui/StatusViewController.h"

#include "core/async/Async.h"
#include "core/ui/NoluToast.h"
#include "core/ui/SnackBarHost.h"
#include "features/status/data/StatusApi.h"
#include "features/status/ui/ProgressTicker.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStatusView, "nolu.status.viewer")

namespace nolu {

StatusViewController::StatusViewController(QObject *parent) : StatusViewController(StatusDeps::current(), parent) {}

StatusViewController::StatusViewController(StatusDeps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    // Without a factory the viewer makes its own timer; this is passed as the parent in both
    // cases.
    m_ticker = m_deps.makeTicker ? m_deps.makeTicker(this) : new TimerTicker(this);
    connect(m_ticker, &ProgressTicker::ticked, this, &StatusViewController::onTick);
}

StatusViewController::~StatusViewController() = default;

// Nothing plays until open(). The group is shared with the caller, so a status erased by
// deleteTask disappears there too. m_viewers is not cleared, as it is keyed by status id and stays
// usable across groups.
void StatusViewController::setGroup(StatusGroupPtr group, ViewReport viewReport, Reload reload, bool isOwn)
{
    m_group = std::move(group);
    m_viewReport = std::move(viewReport);
    m_reload = std::move(reload);
    m_isOwn = isOwn;
    m_index = 0;
    Q_EMIT changed();
}

// The pointer leads into the group's list, so it must not be kept across anything that may erase a
// status or replace the group. Null stands for no group or an index out of range.
const StatusItemModel *StatusViewController::current() const
{
    if (!m_group || m_index < 0 || m_index >= m_group->statuses.size())
        return nullptr;
    return &m_group->statuses[m_index];
}

int StatusViewController::count() const
{
    return m_group ? int(m_group->statuses.size()) : 0;
}

double StatusViewController::progress() const
{
    const qint64 total = m_deps.storyDuration.count();
    // At 1000 of 4000 ms this gives 0.25; a late tick that brings the sum to 4050 is clamped to
    // 1.0. A total of zero counts as complete, which avoids dividing by zero.
    return total > 0 ? std::clamp(double(m_elapsedMs) / double(total), 0.0, 1.0) : 1.0;
}

bool StatusViewController::running() const
{
    return m_ticker->isActive();
}

QString StatusViewController::statusId() const
{
    const auto *s = current();
    return s ? s->id : QString();
}

QString StatusViewController::kind() const
{
    const auto *s = current();
    if (!s)
        return QStringLiteral("text");
    switch (s->shownAs()) {
    case StatusItemModel::Shown::Photo: return QStringLiteral("photo");
    case StatusItemModel::Shown::Video: return QStringLiteral("video");
    case StatusItemModel::Shown::Text: break;
    }
    return QStringLiteral("text");
}

QString StatusViewController::text() const
{
    const auto *s = current();
    return s ? s->textContent.value_or(QString()) : QString();
}

QVariantList StatusViewController::colours() const
{
    QVariantList out;
    const auto *s = current();
    for (const QColor &c : status_background::parseColors(s ? s->bgColor : QStringLiteral("#1A237E")))
        out << QVariant::fromValue(c);
    return out;
}

QString StatusViewController::mediaUrl() const
{
    const auto *s = current();
    return s ? s->mediaUrl().value_or(QString()) : QString();
}

QString StatusViewController::timeText() const
{
    const auto *s = current();
    return s ? status_time::formatPinpointTime(s->createdAt) : QString();
}

QString StatusViewController::ownerName() const
{
    return m_group ? m_group->user.displayName : QString();
}

QString StatusViewController::ownerPhoto() const
{
    return m_group ? m_group->user.profilePhoto.value_or(QString()) : QString();
}

QString StatusViewController::viewText() const
{
    const auto *s = current();
    if (!s)
        return status_viewer::viewsText(0);
    const auto cached = m_viewers.value(s->id);
    // A fetched list overrides the count stored in the status: with viewsCount 3 and two fetched
    // viewers, the text is made for 2. An empty or absent list falls back to viewsCount.
    return status_viewer::viewsText(cached.isEmpty() ? s->viewsCount : cached.size());
}

QString StatusViewController::reactionsChip() const
{
    const auto *s = current();
    return s ? status_viewer::reactionsChip(m_viewers.value(s->id)) : QString();
}

QStringList StatusViewController::quickReactions() const
{
    return {QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F602"), QStringLiteral("\U0001F62E"),
            QStringLiteral("\U0001F44F"), QStringLiteral("\U0001F525"), QStringLiteral("\U0001F44D")};
}

QVariantList StatusViewController::sheetViewers() const
{
    QVariantList rows;
    for (const QJsonObject &v : m_sheet) {
        const QString viewedAt = v.value(QStringLiteral("viewed_at")).toString();
        rows << QVariantMap{{QStringLiteral("name"), status_viewer::name(v)},
                            {QStringLiteral("avatar"), status_viewer::avatar(v)},
                            {QStringLiteral("time"), viewedAt.isEmpty() ? QString() : status_time::formatPinpointTime(viewedAt)},
                            {QStringLiteral("reaction"), status_viewer::reaction(v)}};
    }
    return rows;
}

void StatusViewController::open()
{
    if (!m_group || m_group->statuses.isEmpty())
        return;
    m_shown = true;
    m_index = 0;
    Q_EMIT shownChanged();
    startStory();
}

void StatusViewController::stopProgress()
{
    // m_elapsedMs is left alone, so a later runProgress continues from the same point.
    m_ticker->stop();
    Q_EMIT progressChanged();
}

void StatusViewController::runProgress()
{
    if (!m_shown)
        return;
    m_ticker->start();
    Q_EMIT progressChanged();
}

void StatusViewController::resumeUnlessWaiting()
{
    // Each flag is a separate reason to hold the clock, so ending one, such as closing the sheet,
    // does not start it while the media is still loading.
    if (m_shown && !m_waiting && !m_sheetOpen && !m_deleteAsked)
        runProgress();
}

void StatusViewController::startStory()
{
    const auto *s = current();
    if (!s)
        return;
    m_ticker->stop();
    m_elapsedMs = 0;
    // Copied because the report callback below runs outside code that may change the group and
    // leave s dangling.
    const QString id = s->id;
    if (m_viewReport)
        m_viewReport(id);
    if (m_isOwn)
        async::spawn(fetchViewers(id), "StatusViewer");
    // The report may have closed the viewer.
    if (!m_shown)
        return;
    // Read again for the same reason; s may be null by now.
    s = current();
    // Media with a URL holds the clock until mediaLoaded. Media without one has nothing to wait
    // for and runs its time at once.
    m_waiting = s && s->hasMedia() && s->mediaUrl().has_value();
    Q_EMIT changed();
    if (m_waiting)
        Q_EMIT progressChanged();
    else
        runProgress();
}

void StatusViewController::onTick(qint64 elapsedMs)
{
    if (!m_shown)
        return;
    // The argument is the time since the previous tick, not a total: 250 ticks of 16 ms reach 4000
    // ms and move on to the next status.
    m_elapsedMs += elapsedMs;
    Q_EMIT progressChanged();
    if (m_elapsedMs >= m_deps.storyDuration.count())
        next();
}

void StatusViewController::next()
{
    if (!m_shown)
        return;
    // With three statuses, index 1 moves to 2, while index 2 is the last and ends the viewer with
    // a reload.
    if (m_index < count() - 1) {
        ++m_index;
        startStory();
        return;
    }
    finish(true);
}

void StatusViewController::prev()
{
    // On the first status this does nothing, and its clock is not restarted.
    if (!m_shown || m_index <= 0)
        return;
    --m_index;
    startStory();
}

void StatusViewController::tapAt(double x, double width)
{
    // A width of zero or less cannot be divided into zones, so such a tap goes forward.
    if (width > 0 && x < width * kPrevZone)
        prev();
    else
        next();
}

void StatusViewController::holdStarted()
{
    if (m_shown)
        stopProgress();
}

void StatusViewController::holdEnded()
{
    resumeUnlessWaiting();
}

void StatusViewController::dragEnded(double velocityY)
{
    if (!m_shown)
        return;
    // Positive velocity above the threshold closes; an equally fast negative one opens the viewers
    // sheet, for own statuses only. Slower drags have no effect.
    if (velocityY > kFlingSpeed)
        close();
    else if (velocityY < -kFlingSpeed && m_isOwn)
        showViewers();
}

void StatusViewController::mediaLoaded(const QString &statusId)
{
    // The id check drops a late report from a status the user has already left, which would
    // otherwise start the clock for one still loading.
    if (!m_shown || !m_waiting || statusId != this->statusId())
        return;
    // Must be cleared before resumeUnlessWaiting, which refuses to run while it is set.
    m_waiting = false;
    Q_EMIT changed();
    resumeUnlessWaiting();
}

void StatusViewController::videoEnded(const QString &statusId)
{
    // A video shorter than the status duration moves on here, before the clock runs out.
    if (m_shown && statusId == this->statusId())
        next();
}

QCoro::Task<> StatusViewController::fetchViewers(QString statusId)
{
    // An empty answer is stored as well, so a status without viewers is not asked about twice;
    // m_fetching covers a request still under way.
    if (m_viewers.contains(statusId) || m_fetching.contains(statusId))
        co_return;
    m_fetching.insert(statusId);
    QPointer<StatusViewController> self(this);
    StatusApi api(m_deps.api());
    std::optional<QList<QJsonObject>> list;
    try {
        list = co_await api.fetchViewers(statusId);
    } catch (const std::exception &e) {
        qCDebug(lcStatusView) << "viewers not loaded:" << e.what();
    }
    if (!self)
        co_return;
    // Done before the checks below, so a failed or abandoned request does not block a later one.
    m_fetching.remove(statusId);
    // A failure stores nothing, so the next start of the status asks again.
    if (!list || !m_shown)
        co_return;
    // Stored under the requested id, so the answer is right even when another status is now on
    // screen.
    m_viewers.insert(statusId, *list);
    Q_EMIT changed();
}

void StatusViewController::showViewers()
{
    const auto *s = current();
    if (!m_shown || !s)
        return;
    // The sheet gets its own copy of the viewers known at this moment, empty if none have been
    // fetched.
    m_sheet = m_viewers.value(s->id);
    m_sheetOpen = true;
    stopProgress();
    Q_EMIT sheetChanged();
    Q_EMIT viewersRequested();
}

void StatusViewController::viewersClosed()
{
    // finish has already cleared the flag when the viewer closed first, so a late call changes
    // nothing.
    if (!m_sheetOpen)
        return;
    m_sheetOpen = false;
    Q_EMIT sheetChanged();
    resumeUnlessWaiting();
}

void StatusViewController::react(const QString &emoji)
{
    const auto *s = current();
    if (!m_shown || !s)
        return;
    async::spawn(reactTask(s->id, emoji), "StatusViewer");
}

// The strings are taken by value because the coroutine runs on after react returns. A failure is
// just logged, and the confirmation is left out once the viewer has closed.
QCoro::Task<> StatusViewController::reactTask(QString statusId, QString emoji)
{
    QPointer<StatusViewController> self(this);
    StatusApi api(m_deps.api());
    try {
        co_await api.react(statusId, emoji);
    } catch (const std::exception &e) {
        qCDebug(lcStatusView) << "reaction not taken:" << e.what();
        co_return;
    }
    if (!self || !m_shown)
        co_return;
    SnackBarSpec spec;
    spec.message = QStringLiteral("Reacted ") + emoji + QStringLiteral(" to status");
    spec.durationMs = 1000;
    snackBarHostProvider().show(std::move(spec));
}

void StatusViewController::askDelete()
{
    // m_deleting refuses a new question until the running deletion has ended.
    if (!m_shown || !m_isOwn || !current() || m_deleting)
        return;
    m_deleteAsked = true;
    stopProgress();
    Q_EMIT deleteAskedChanged();
}

void StatusViewController::cancelDelete()
{
    if (!m_deleteAsked)
        return;
    // Cleared first, since resumeUnlessWaiting would otherwise keep the clock held.
    m_deleteAsked = false;
    Q_EMIT deleteAskedChanged();
    resumeUnlessWaiting();
}

void StatusViewController::confirmDelete()
{
    const auto *s = current();
    if (!m_deleteAsked || !s)
        return;
    m_deleteAsked = false;
    m_deleting = true;
    Q_EMIT deleteAskedChanged();
    async::spawn(deleteTask(s->id), "StatusViewer");
}

QCoro::Task<> StatusViewController::deleteTask(QString statusId)
{
    QPointer<StatusViewController> self(this);
    StatusApi api(m_deps.api());
    std::optional<QString> failure;
    try {
        co_await api.remove(statusId);
    } catch (const std::exception &e) {
        failure = statusErrorText(e);
    }
    if (!self)
        co_return;
    // Reset even if the viewer has closed, or a later opening could not delete anything.
    m_deleting = false;
    Q_EMIT deleteAskedChanged();
    if (!m_shown)
        co_return;
    if (failure) {
        // Still public: keep it and say so.
        qCInfo(lcStatusView) << "status not deleted:" << *failure;
        NoluToast::error(snackBarHostProvider(), QStringLiteral("Could not delete status: ") + *failure);
        resumeUnlessWaiting();
        co_return;
    }
    auto &list = m_group->statuses;
    // Searched by id because the user may have moved to another status during the request.
    const auto it = std::find_if(list.begin(), list.end(), [&](const StatusItemModel &s) { return s.id == statusId; });
    if (it != list.end()) {
        const int removedAt = int(it - list.begin());
        list.erase(it);
        // Keeps the same status on screen: with index 2 showing and index 0 removed, that status
        // now sits at 1.
        if (removedAt < m_index)
            --m_index;
    }
    if (list.isEmpty()) {
        finish(true);
        co_return;
    }
    // If the last of three was showing and was removed, index 2 becomes min(2, 1) = 1. Otherwise
    // the index already points at the status that moved up.
    m_index = std::min(m_index, int(list.size()) - 1);
    startStory();
}

void StatusViewController::close()
{
    // Leaving early skips the reload that follows the last status.
    finish(false);
}

void StatusViewController::finish(bool reload)
{
    if (!m_shown)
        return;
    m_ticker->stop();
    // The state is changed before the signals, so their handlers see a closed viewer and a nested
    // close() returns at once. The reload callback comes last for the same reason.
    m_shown = false;
    m_sheetOpen = false;
    m_deleteAsked = false;
    Q_EMIT sheetChanged();
    Q_EMIT progressChanged();
    Q_EMIT shownChanged();
    if (reload && m_reload)
        m_reload();
}

} // namespace nolu
