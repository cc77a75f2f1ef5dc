#pragma once

// Finds out whether a newer build is published (the four version documents,
// in order) and offers it in the update sheet, which downloads the installer
// into the app's temporary folder, hashes it while it is written, and starts
// it only when its SHA-256 equals the document's digest.

#include "core/services/placeholders/UpdateCheck.h"
#include "features/settings/data/update/InstallerLauncher.h"
#include "features/settings/data/update/PackageInfo.h"
#include "features/settings/data/update/UpdateRules.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QQuickItem;

namespace nolu {

class UpdateSheetController;

// What the check and the sheet need of the outside; tests replace parts.
struct UpdateDeps {
    std::function<QString()> apiOrigin;   // default: AppConfig::current().apiOrigin
    std::function<QString()> versionHost; // default: AppConfig::current().versionHost
    std::function<PackageInfo()> packageInfo;
    std::function<QString()> installerFolder; // default: the signed-in account's "updates" in the app's temporary folder
    std::function<InstallerLauncher &()> launcher;
    std::function<void()> exitApp;                                                    // default: the app's exit with code 0
    std::function<QCoro::Task<>(QQuickItem *, UpdateSheetController *)> presentSheet; // completes when closed
    std::function<void(QQuickItem *, const QString &)> snack;                         // 2 s
    std::function<QNetworkAccessManager *()> makeClient;                              // a new client (the extra CAs applied)
    int documentTimeoutMs = 8000;
    int stallTimeoutMs = 30000; // a download with no data for this long fails
    int exitDelayMs = 500;

    static UpdateDeps system();
};

// One offer from a version document.
struct UpdateOffer {
    QString versionName;
    qint64 build = 0;
    QString installerUrl;
    QString sha256;
    QString notes;
    bool forced = false;
};

class UpdateSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update service")
    Q_PROPERTY(QString versionName READ versionName CONSTANT)
    // A JS number to QML, which has no 64-bit integer type.
    Q_PROPERTY(double build READ build CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(bool forced READ forced CONSTANT)
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString bytesLine READ bytesLine NOTIFY changed)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The installer is being handed over (or was, and the app is ending).
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
public:
    enum class Phase {
        Idle,
        Downloading,
        Verifying,
        ReadyToInstall,
        Error
    };
    Q_ENUM(Phase)

    static inline const QString kCorrupted = QStringLiteral("Download corrupted. Please try again.");
    // A document without a 64-digit SHA-256 names a file nothing could verify.
    static inline const QString kNoDigest =
        QStringLiteral("This update cannot be verified: it was published without a valid SHA-256 digest.");
    static inline const QString kFailed = QStringLiteral("Download failed. Check connection.");
    // Neither the start nor the default application took the installer.
    static inline const QString kStartFailed =
        QStringLiteral("The installer could not be started. It is saved at %1; run it from there.");

    UpdateSheetController(UpdateOffer offer, const UpdateDeps &deps, QObject *parent = nullptr);
    ~UpdateSheetController() override;

    QString versionName() const { return m_offer.versionName; }
    qint64 build() const { return m_offer.build; }
    QString notes() const { return m_offer.notes; }
    bool forced() const { return m_offer.forced; }
    Phase phase() const { return m_phase; }
    double progress() const { return m_progress; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    qint64 speed() const { return m_speed; }
    QString bytesLine() const;
    QString rateText() const;
    QString percentText() const;
    QString errorText() const { return m_errorText; }
    bool installing() const { return m_installing; }
    bool isClosed() const { return m_closed; }
    // Where this version's installer goes; empty when the name cannot be a file name.
    QString targetPath() const { return m_target; }
    // Set only once the file's digest matched.
    QString installerPath() const { return m_installerPath; }

    // The reuse check, run when the sheet opens.
    QCoro::Task<> checkExisting();
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void install();
    // "Later", the barrier, a drag down or back: ignored while forced.
    Q_INVOKABLE void requestClose();
    // Closes whatever the sheet's state (the window went away).
    void close();

    QCoro::Task<> download();
    QCoro::Task<> runInstall();

Q_SIGNALS:
    void changed();
    void closed();

private:
    struct Fetch;
    QCoro::Task<Fetch> fetchOne(QString url, QString expected);
    void onProgress(qint64 received, qint64 total);

    UpdateOffer m_offer;
    UpdateDeps m_deps;
    QString m_target;
    Phase m_phase = Phase::Idle;
    double m_progress = 0.0;
    qint64 m_received = 0;
    qint64 m_total = 0;
    qint64 m_speed = 0;
    qint64 m_startMs = 0;
    QString m_errorText;
    QString m_installerPath;
    bool m_closed = false;
    bool m_installing = false;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QNetworkAccessManager> m_client;
};

class UpdateService : public QObject, public UpdateCheckPort {
    Q_OBJECT
public:
    static inline const int kThrottleMs = 900 * 1000;

    static UpdateService &instance();
    explicit UpdateService(UpdateDeps deps = UpdateDeps::system(), QObject *parent = nullptr);
    ~UpdateService() override;

    QCoro::Task<> checkForUpdate(QQuickItem *context, bool silent) override;

    void setDeps(UpdateDeps deps) { m_deps = std::move(deps); }
    UpdateDeps &deps() { return m_deps; }
    bool sheetShown() const { return m_sheetShown; }
    std::optional<qint64> lastCheckMs() const { return m_lastCheckMs; }
    UpdateSheetController *openSheet() const { return m_open; }
    // Back to the state of a new process (tests).
    void reset();

    static bool isShown(QQuickItem *context);

private:
    QCoro::Task<> runCheck(QQuickItem *context, bool silent);
    QCoro::Task<std::optional<QByteArray>> fetchDocument(QNetworkAccessManager &client, QString url);

    UpdateDeps m_deps;
    bool m_sheetShown = false;
    std::optional<qint64> m_lastCheckMs;
    QPointer<UpdateSheetController> m_open;
};

} // namespace nolu
