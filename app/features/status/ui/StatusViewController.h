#pragma once

// The status viewer's behaviour (StatusViewDialog.qml): plays a group's
// statuses one after the other, each for a fixed time once its media is
// ready; taps step, a long press pauses, flings close or open the viewers
// sheet; own statuses show their views and can be deleted, others' take
// quick reactions.

#include "features/status/models/StatusModels.h"
#include "features/status/ui/StatusDeps.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QVariantList>

#include <functional>

namespace nolu {

class ProgressTicker;

class StatusViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool isOwn READ isOwn NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool waitingForMedia READ waitingForMedia NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    Q_PROPERTY(QString statusId READ statusId NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QVariantList colours READ colours NOTIFY changed)
    Q_PROPERTY(QString mediaUrl READ mediaUrl NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString ownerName READ ownerName NOTIFY changed)
    Q_PROPERTY(QString ownerPhoto READ ownerPhoto NOTIFY changed)
    Q_PROPERTY(QString viewText READ viewText NOTIFY changed)
    Q_PROPERTY(QString reactionsChip READ reactionsChip NOTIFY changed)
    Q_PROPERTY(QStringList quickReactions READ quickReactions CONSTANT)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QVariantList sheetViewers READ sheetViewers NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY sheetChanged)
    Q_PROPERTY(bool deleteAsked READ deleteAsked NOTIFY deleteAskedChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deleteAskedChanged)

public:
    static constexpr double kPrevZone = 0.35;
    static constexpr double kFlingSpeed = 250;

    using ViewReport = std::function<void(const QString &statusId)>;
    using Reload = std::function<void()>;

    explicit StatusViewController(QObject *parent = nullptr);
    StatusViewController(StatusDeps deps, QObject *parent = nullptr);
    ~StatusViewController() override;

    // The group is shown live: a deleted status is removed from it in place.
    void setGroup(StatusGroupPtr group, ViewReport viewReport, Reload reload, bool isOwn);
    const StatusGroupPtr &group() const { return m_group; }

    bool shown() const { return m_shown; }
    bool isOwn() const { return m_isOwn; }
    int index() const { return m_index; }
    int count() const;
    double progress() const;
    bool waitingForMedia() const { return m_waiting; }
    bool running() const;
    QString statusId() const;
    QString kind() const;
    QString text() const;
    QVariantList colours() const;
    QString mediaUrl() const;
    QString timeText() const;
    QString ownerName() const;
    QString ownerPhoto() const;
    // Own statuses: the view count text and the reactions received.
    QString viewText() const;
    QString reactionsChip() const;
    QStringList quickReactions() const;
    bool sheetOpen() const { return m_sheetOpen; }
    QVariantList sheetViewers() const;
    QString sheetTitle() const { return status_viewer::viewsText(m_sheet.size()); }
    bool deleteAsked() const { return m_deleteAsked; }
    bool deleting() const { return m_deleting; }
    bool hasViewersCached(const QString &id) const { return m_viewers.contains(id); }

    // Opening: the first status starts.
    Q_INVOKABLE void open();
    Q_INVOKABLE void next();
    Q_INVOKABLE void prev();
    // A tap at `x` in a window `width` wide.
    Q_INVOKABLE void tapAt(double x, double width);
    Q_INVOKABLE void holdStarted();
    Q_INVOKABLE void holdEnded();
    // The end of a vertical drag at `velocityY` (down positive).
    Q_INVOKABLE void dragEnded(double velocityY);
    // The media of status `statusId` is ready (or failed to load).
    Q_INVOKABLE void mediaLoaded(const QString &statusId);
    // A video status reached its end.
    Q_INVOKABLE void videoEnded(const QString &statusId);
    Q_INVOKABLE void showViewers();
    Q_INVOKABLE void viewersClosed();
    Q_INVOKABLE void react(const QString &emoji);
    Q_INVOKABLE void askDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();
    // The close button, a downward fling or the back key: no reload.
    Q_INVOKABLE void close();

    QCoro::Task<> fetchViewers(QString statusId);
    QCoro::Task<> reactTask(QString statusId, QString emoji);
    QCoro::Task<> deleteTask(QString statusId);

Q_SIGNALS:
    void shownChanged();
    void changed();
    void progressChanged();
    void sheetChanged();
    void deleteAskedChanged();
    // The sheet is asked for (the page opens it).
    void viewersRequested();

private:
    const StatusItemModel *current() const;
    void startStory();
    void stopProgress();
    void runProgress();
    void resumeUnlessWaiting();
    void onTick(qint64 elapsedMs);
    void finish(bool reload);

    StatusDeps m_deps;
    ProgressTicker *m_ticker = nullptr;
    StatusGroupPtr m_group;
    ViewReport m_viewReport;
    Reload m_reload;
    bool m_isOwn = false;
    bool m_shown = false;
    int m_index = 0;
    qint64 m_elapsedMs = 0;
    bool m_waiting = false;
    bool m_sheetOpen = false;
    bool m_deleteAsked = false;
    bool m_deleting = false;
    QList<QJsonObject> m_sheet;
    QHash<QString, QList<QJsonObject>> m_viewers;
    QSet<QString> m_fetching;
};

} // namespace nolu
