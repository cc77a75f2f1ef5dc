#pragma once

// The status tab's behaviour (StatusScreen.qml): loads the groups, splits
// them into the own row and the others, opens the viewer on a group, and
// posts photo and video statuses. The text composer is StatusComposer.

#include "features/status/models/StatusModels.h"
#include "features/status/ui/StatusDeps.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include "features/status/ui/StatusViewController.h"

namespace nolu {


class StatusScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool ownHasStatuses READ ownHasStatuses NOTIFY rowsChanged)
    Q_PROPERTY(QString ownName READ ownName NOTIFY rowsChanged)
    Q_PROPERTY(QString ownPhoto READ ownPhoto NOTIFY rowsChanged)
    Q_PROPERTY(QString ownSubtitle READ ownSubtitle NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList others READ others NOTIFY rowsChanged)

public:
    explicit StatusScreenController(QObject *parent = nullptr);
    StatusScreenController(StatusDeps deps, QObject *parent = nullptr);
    ~StatusScreenController() override;

    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    const QList<StatusGroupPtr> &groups() const { return m_groups; }
    StatusGroupPtr myGroup() const;
    QList<StatusGroupPtr> othersGroups() const;

    bool ownHasStatuses() const;
    QString ownName() const;
    QString ownPhoto() const;
    QString ownSubtitle() const;
    // One map per other group: name, photo, subtitle, allViewed.
    QVariantList others() const;

    // The first load, when the screen is made.
    Q_INVOKABLE void start();
    // The pull gesture; also the viewer's reload.
    Q_INVOKABLE void reload();
    QCoro::Task<> loadStatuses();
    // The signed-in user changed.
    Q_INVOKABLE void rebuild() { Q_EMIT rowsChanged(); }

    // Hands the viewer the own group (`otherIndex` -1) or the other group at
    // `otherIndex`; false when there is nothing to show.
    Q_INVOKABLE bool openViewer(nolu::StatusViewController *viewer, int otherIndex);

    // The title bar's actions.
    Q_INVOKABLE void videoStatus();
    Q_INVOKABLE void cameraStatus();

    QCoro::Task<> postText(QString text, int gradient);
    QCoro::Task<> uploadImageStatus(QString path);
    QCoro::Task<> uploadVideoStatus(QString path);
    QCoro::Task<> pickAndPostVideo();
    QCoro::Task<> cameraAndPost();

    ApiClient &api() { return m_deps.api(); }

    // The file dialog: one picture or one video; none when cancelled.
    static QCoro::Task<std::optional<QString>> choose(bool video);

Q_SIGNALS:
    void loadingChanged();
    void refreshingChanged();
    void rowsChanged();

public:
    // "Camera status" where no camera can take a picture.
    static inline const QString kNoCamera = QStringLiteral("Camera unavailable");
    static inline const QString kNoMediaId = QStringLiteral("the service did not return the uploaded file");

private:
    QString signedInId() const;
    QCoro::Task<> uploadStatus(QString path, bool video);

    StatusDeps m_deps;
    bool m_loading = true;
    bool m_refreshing = false;
    QList<StatusGroupPtr> m_groups;
    quint64 m_loadGeneration = 0;
};

} // namespace nolu
