/*
 * Checks for a newer build, offers it in a sheet, and downloads, verifies and starts its
 * installer. UpdateService asks the document addresses in turn, compares builds and creates a
 * controller for an offer; the presenter keeps the sheet up until that controller emits closed().
 * The controller goes from Idle through Downloading and Verifying to ReadyToInstall, and install()
 * hashes the file once more before launching it. The work runs in coroutines, so members may
 * change or the object may go away at a co_await; QPointer guards and m_closed are tested after
 * such points for that reason.
 */
#include "features/settings/data/update/UpdateService.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/ui/SnackBarHost.h"
#include "core/utils/AppTempFolder.h"
#include "features/settings/data/update/Sha256Stream.h"

#include <QCoreApplication>
#include <QDir>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QtConcurrent>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// InstallerLauncher.cpp logs to this category through a declaration of its own, so the two names
// must stay the same.
Q_LOGGING_CATEGORY(lcUpdate, "nolu.update")

namespace nolu {

using update::Sha256Stream;

namespace {
constexpr int kMaxRedirects = 5;

QNetworkAccessManager *newClient()
{
    return new QNetworkAccessManager;
}

// No authentication and no extra headers; the configured extra CAs trusted.
QNetworkRequest plainRequest(const QString &url, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    // Qt applies this limit to time without any transferred bytes, not to the whole request, so a
    // slow download that keeps moving is not cut off.
    request.setTransferTimeout(timeoutMs);
    const QList<QSslCertificate> extra = AppConfig::current().extraCaCertificates();
    if (!extra.isEmpty()) {
        QSslConfiguration ssl = request.sslConfiguration();
        // setCaCertificates() replaces the list, so the existing certificates are passed along
        // with the extra ones; otherwise ordinary hosts would stop verifying.
        ssl.setCaCertificates(ssl.caCertificates() + extra);
        request.setSslConfiguration(ssl);
    }
    return request;
}

// Shows the sheet and finishes once the controller is closed. Where no sheet can be made, it
// closes the controller itself, so the caller sees the same end state either way.
QCoro::Task<> presentQmlSheet(QQuickItem *context, UpdateSheetController *controller)
{
    QPointer<UpdateSheetController> guard(controller);
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!context || !context->window() || !engine) {
        controller->close();
        co_return;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nolu/App/features/settings/widgets/UpdateSheet.qml")));
    QPointer<QObject> sheet = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(context->window()->contentItem())},
         {QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}});
    if (!sheet) {
        qCWarning(lcUpdate) << component.errorString();
        controller->close();
        co_return;
    }
    // The sheet belongs to the window, not to the screen: a forced sheet
    // stays when the screen underneath changes.
    sheet->setParent(context->window()->contentItem());
    // Covers a sheet that is destroyed from outside, for example with its window: closing the
    // controller stops its download and ends the wait below. When the controller closed first,
    // this close() returns at once.
    QObject::connect(sheet, &QObject::destroyed, controller, [guard] {
        if (guard)
            guard->close();
    });
    // A signal that was already emitted would never wake this coroutine, so the closed state is
    // tested before waiting.
    if (!controller->isClosed())
        co_await qCoro(controller, &UpdateSheetController::closed);
    if (sheet)
        sheet->deleteLater();
}
} // namespace

UpdateDeps UpdateDeps::system()
{
    UpdateDeps d;
    // Origins are given as functions and so are read when a check or download needs them, not when
    // the dependencies are built.
    d.apiOrigin = [] { return AppConfig::current().apiOrigin; };
    d.versionHost = [] { return AppConfig::current().versionHost; };
    d.packageInfo = [] { return PackageInfo::current(); };
    d.installerFolder = [] { return AppTempFolder::accountSubfolder(AppTempFolder::kUpdates); };
    d.launcher = []() -> InstallerLauncher & {
        // Static, because runInstall() keeps the returned reference across its suspension points.
        static SystemInstallerLauncher launcher;
        return launcher;
    };
    d.exitApp = [] {
#ifdef Q_OS_WIN
        // The host's own loop reads the thread's message queue.
        PostQuitMessage(0);
#endif
        QCoreApplication::exit(0);
    };
    d.presentSheet = presentQmlSheet;
    d.snack = [](QQuickItem *, const QString &text) {
        SnackBarSpec spec;
        spec.message = text;
        spec.durationMs = 2000;
        snackBarHostProvider().show(std::move(spec));
    };
    d.makeClient = newClient;
    return d;
}

// ---- the sheet ----

struct UpdateSheetController::Fetch {
    // Verified, Corrupted and Cancelled end download() at once; the two failed outcomes let it go
    // on to the next candidate address.
    enum class Outcome {
        Verified,
        Corrupted,
        Cancelled,
        HttpFailed,
        OtherFailed
    };
    Outcome outcome = Outcome::HttpFailed;
    QString text;
};

UpdateSheetController::UpdateSheetController(UpdateOffer offer, const UpdateDeps &deps, QObject *parent)
    : QObject(parent), m_offer(std::move(offer)), m_deps(deps)
{
    const auto name = update::installerFileName(m_offer.versionName);
    const QString folder = name && m_deps.installerFolder ? m_deps.installerFolder() : QString();
    // m_target stays empty when the version name is unusable or there is no folder.
    // checkExisting() then does nothing and download() reports an error without sending a request.
    // Version "0.0.47" gives "nolu-0.0.47.exe" in that folder.
    if (name && !folder.isEmpty())
        m_target = folder + QLatin1Char('/') + *name;
}

UpdateSheetController::~UpdateSheetController()
{
    // Aborts a running request and emits closed(), so a presenter still waiting for that signal is
    // released.
    close();
}

QString UpdateSheetController::bytesLine() const
{
    // No total (unknown length or a compressed body): the received bytes alone.
    if (m_total <= 0)
        return update::fmtBytes(m_received);
    return update::fmtBytes(m_received) + QStringLiteral(" / ") + update::fmtBytes(m_total);
}

QString UpdateSheetController::rateText() const
{
    const QString eta = update::fmtEta(m_received, m_total, m_speed);
    // The time left is preferred; the speed stands in while fmtEta() has nothing to say, as with
    // an unknown total, where 2048 bytes per second shows "2 KB/s".
    return eta.isEmpty() ? update::fmtSpeed(m_speed) : eta;
}

QString UpdateSheetController::percentText() const
{
    return QString::number(qRound(m_progress * 100)) + QStringLiteral("% downloaded");
}

// Looks for an installer left by an earlier download and, when its digest matches the offer, skips
// straight to ReadyToInstall. Anything else leaves the sheet as it was, with the download still on
// offer.
QCoro::Task<> UpdateSheetController::checkExisting()
{
    QPointer<UpdateSheetController> self(this);
    const QString path = m_target;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        co_return;
    const QString expected = m_offer.sha256.toLower();
    std::optional<QString> digest;
    try {
        // Hoisted: a temporary with a destructor inside co_await is unsafe on GCC 12.
        QFuture<std::optional<QString>> hashing = QtConcurrent::run([path] { return Sha256Stream::ofFile(path); });
        digest = co_await hashing;
    } catch (const std::exception &) {
        co_return;
    }
    // The phase is tested again because the user may have started a download while the hash ran;
    // that download must not be overridden. An empty expected digest can't match, as a computed
    // one has 64 digits.
    if (!self || m_closed || !digest || *digest != expected || m_phase != Phase::Idle)
        co_return;
    m_installerPath = path;
    m_phase = Phase::ReadyToInstall;
    Q_EMIT changed();
}

void UpdateSheetController::startDownload()
{
    // Failed downloads return the phase to Idle, so this test permits a retry while refusing a
    // second download beside a running one.
    if (m_closed || (m_phase != Phase::Idle && m_phase != Phase::Error))
        return;
    async::spawn(download(), "UpdateSheet.download");
}

// Downloads one address into a temporary file, hashing the bytes as they are written, and gives
// the file its final name only after the digest matches. Sets the phase to Verifying but leaves
// the phase that follows to download().
QCoro::Task<UpdateSheetController::Fetch> UpdateSheetController::fetchOne(QString url, QString expected)
{
    QPointer<UpdateSheetController> self(this);
    Fetch result;
    // QSaveFile writes beside the target and replaces it on commit(), so an existing file survives
    // a failed attempt.
    QSaveFile file(m_target);
    if (!file.open(QIODevice::WriteOnly)) {
        result.outcome = Fetch::Outcome::OtherFailed;
        result.text = file.errorString();
        co_return result;
    }
    Sha256Stream hash;
    QNetworkRequest request = plainRequest(url, m_deps.stallTimeoutMs);
    // Redirects stay within the configured origins, hop by hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    QNetworkReply *reply = m_client->get(request);
    // Kept as a member so that close() can abort the transfer.
    m_reply = reply;
    bool writeFailed = false;
    bool redirectRefused = false;
    const QString apiOrigin = m_deps.apiOrigin();
    const QString versionHost = m_deps.versionHost();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&, reply](const QUrl &next) {
        if (update::isTrustedInstallerAddress(next.toString(QUrl::FullyEncoded), apiOrigin, versionHost)) {
            // Under the user-verified policy the reply waits for this signal before following a
            // redirect, so a refused address is not contacted.
            Q_EMIT reply->redirectAllowed();
            return;
        }
        qCWarning(lcUpdate) << "installer redirect refused: not on a configured host";
        redirectRefused = true;
        // Queued, so the abort happens after the reply has returned from emitting the signal that
        // is being handled here.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    const auto drain = [&] {
        // abort() closes the reply, and this test then stops the loop from reading a closed
        // device.
        while (reply->isOpen()) {
            const qint64 n = reply->read(buffer.data(), buffer.size());
            if (n <= 0)
                return;
            if (writeFailed)
                continue;
            hash.add(buffer.constData(), n);
            if (file.write(buffer.constData(), n) != n) {
                // Set before abort(), which can emit finished() on the spot: the code after the
                // wait must see a local write failure, not a failed request.
                writeFailed = true;
                reply->abort();
                return;
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, this,
                     [this](qint64 received, qint64 total) { onProgress(received, total); });
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    if (!self) {
        reply->deleteLater();
        file.cancelWriting();
        co_return result;
    }
    // Takes what is still buffered after the last readyRead; without it the hash and the file
    // could miss the end of the body.
    drain();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // The handlers refer to locals of this coroutine, so they are cut off before the reply is left
    // to be deleted later, when those locals may no longer exist.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();
    m_reply.clear();
    // Tested before the network error, because the abort in close() also shows up as one and would
    // otherwise count as a failed host.
    if (m_closed) {
        file.cancelWriting();
        result.outcome = Fetch::Outcome::Cancelled;
        co_return result;
    }
    if (writeFailed) {
        const QString text = file.errorString();
        file.cancelWriting();
        result.outcome = Fetch::Outcome::OtherFailed;
        result.text = text;
        co_return result;
    }
    // The status is 0 when no HTTP response came, so that case fails the range test as well.
    if (redirectRefused || error != QNetworkReply::NoError || status < 200 || status > 299) {
        file.cancelWriting();
        result.outcome = Fetch::Outcome::HttpFailed;
        co_return result;
    }
    // The digest is complete with the last chunk; the file reaches its name
    // only when it matches, so an unverified installer never lies there.
    m_phase = Phase::Verifying;
    Q_EMIT changed();
    const QString computed = hash.hexDigest();
    if (expected.isEmpty() || computed != expected) {
        file.cancelWriting();
        result.outcome = Fetch::Outcome::Corrupted;
        co_return result;
    }
    if (!file.commit()) {
        result.outcome = Fetch::Outcome::OtherFailed;
        result.text = file.errorString();
        co_return result;
    }
    result.outcome = Fetch::Outcome::Verified;
    co_return result;
}

QCoro::Task<> UpdateSheetController::download()
{
    QPointer<UpdateSheetController> self(this);
    // Set before the first suspension, and a QCoro task runs up to there when called, so a second
    // startDownload() already finds the phase changed.
    m_phase = Phase::Downloading;
    m_errorText.clear();
    m_progress = 0.0;
    m_startMs = async::Clock::instance().nowMs();
    Q_EMIT changed();

    const QString apiOrigin = m_deps.apiOrigin();
    const QString versionHost = m_deps.versionHost();
    const QString address = update::absoluteInstallerAddress(m_offer.installerUrl, apiOrigin);
    QStringList candidates;
    // The copy on the other host is checked like the original, so a refused address drops out
    // while an accepted one can still be tried.
    for (const QString &c : update::downloadCandidates(address, apiOrigin, versionHost)) {
        if (update::isTrustedInstallerAddress(c, apiOrigin, versionHost))
            candidates << c;
        else
            qCWarning(lcUpdate) << "installer address refused: not on a configured host";
    }
    const QString expected = update::expectedDigest(m_offer.sha256).value_or(QString());
    if (expected.isEmpty()) {
        // Nothing could verify the file: not worth downloading, and not "corrupted".
        m_phase = Phase::Idle;
        m_errorText = kNoDigest;
        Q_EMIT changed();
        co_return;
    }
    // fetchOne() sends through this client, so it has to exist before the loop; each download gets
    // a new one.
    m_client.reset(m_deps.makeClient());

    Fetch last;
    // This default stands when no candidate passed the origin check: the loop is skipped and the
    // general failure text is shown.
    last.outcome = Fetch::Outcome::HttpFailed;
    if (m_target.isEmpty()) {
        last.outcome = Fetch::Outcome::OtherFailed;
        last.text = QStringLiteral("no folder for the installer");
        candidates.clear();
    }
    for (const QString &candidate : std::as_const(candidates)) {
        QCoro::Task<Fetch> fetching = fetchOne(candidate, expected);
        Fetch f = co_await std::move(fetching);
        // self comes first: if the controller is gone, no member may be touched. After a cancel
        // the sheet is closing, so no error text is set.
        if (!self || f.outcome == Fetch::Outcome::Cancelled)
            co_return;
        if (f.outcome == Fetch::Outcome::Verified) {
            m_installerPath = m_target;
            m_phase = Phase::ReadyToInstall;
            Q_EMIT changed();
            co_return;
        }
        // A wrong digest stops the loop without asking the other host; only failed requests and
        // local errors move on to it.
        if (f.outcome == Fetch::Outcome::Corrupted) {
            m_phase = Phase::Idle;
            m_errorText = kCorrupted;
            Q_EMIT changed();
            co_return;
        }
        last = f;
    }
    if (m_closed)
        co_return;
    m_phase = Phase::Idle;
    m_errorText = last.outcome == Fetch::Outcome::HttpFailed ? kFailed : QStringLiteral("Unexpected error: ") + last.text;
    Q_EMIT changed();
}

void UpdateSheetController::onProgress(qint64 received, qint64 total)
{
    if (m_closed)
        return;
    const qint64 elapsed = async::Clock::instance().nowMs() - m_startMs;
    m_received = received;
    m_total = total;
    // Qt reports an unknown total as -1; progress then stays at 0 and no division by zero can
    // happen.
    m_progress = total >= 1 ? double(received) / double(total) : 0.0;
    m_speed = update::speedOf(received, elapsed);
    Q_EMIT changed();
}

void UpdateSheetController::install()
{
    // m_installing blocks a second click while the file is hashed or started, when the phase still
    // reads ReadyToInstall.
    if (m_closed || m_installing || m_installerPath.isEmpty() || m_phase != Phase::ReadyToInstall)
        return;
    m_installing = true;
    m_errorText.clear();
    Q_EMIT changed();
    async::spawn(runInstall(), "UpdateSheet.install");
}

QCoro::Task<> UpdateSheetController::runInstall()
{
    QPointer<UpdateSheetController> self(this);
    const QString path = m_installerPath;
    // A digest that is not 64 hexadecimal digits can't equal a computed one, so the fallback value
    // makes the comparison below fail.
    const QString expected = update::expectedDigest(m_offer.sha256).value_or(m_offer.sha256.toLower());
    // Copied out of the members because the exit timer may fire after the controller is gone.
    const auto exitApp = m_deps.exitApp;
    const int exitDelayMs = m_deps.exitDelayMs;
    // The file sat in a folder others can touch since it was checked: hash it
    // again right before it runs.
    QFuture<std::optional<QString>> hashing = QtConcurrent::run([path] { return Sha256Stream::ofFile(path); });
    std::optional<QString> digest = co_await hashing;
    if (!self || m_closed)
        co_return;
    if (!digest || *digest != expected) {
        QFile::remove(path);
        // With the path cleared and the phase back at Idle, only a new verified download leads to
        // install() again.
        m_installerPath.clear();
        m_installing = false;
        m_phase = Phase::Idle;
        m_errorText = kCorrupted;
        Q_EMIT changed();
        co_return;
    }
    InstallerLauncher &launcher = m_deps.launcher();
    QCoro::Task<bool> starting = launcher.start(path);
    bool started = co_await std::move(starting);
    if (started) {
        // The installer runs: the app ends, sheet or no sheet.
        QTimer::singleShot(exitDelayMs, qApp, [exitApp] {
            if (exitApp)
                exitApp();
        });
        co_return;
    }
    if (!self || m_closed)
        co_return;
    qCWarning(lcUpdate) << "the installer did not start; opening it with its default application";
    QCoro::Task<bool> opening = launcher.openWithDefault(path);
    started = co_await std::move(opening);
    if (!self || m_closed)
        co_return;
    // Opened by its default application, the installer runs beside the app,
    // which keeps running: the sheet stays, and says when nothing took it.
    m_installing = false;
    if (!started)
        m_errorText = kStartFailed.arg(QDir::toNativeSeparators(path));
    Q_EMIT changed();
}

void UpdateSheetController::requestClose()
{
    // Holds back only the user's request: close() still ends a forced sheet when the service
    // resets or the sheet is destroyed.
    if (m_offer.forced)
        return;
    close();
}

void UpdateSheetController::close()
{
    if (m_closed)
        return;
    // Set before the abort and the signal, since both can run code that comes back here or reads
    // the flag. It also limits closed() to one emission.
    m_closed = true;
    if (m_reply)
        m_reply->abort();
    Q_EMIT closed();
}

// ---- the check ----

UpdateService &UpdateService::instance()
{
    static UpdateService *service = new UpdateService();
    return *service;
}

UpdateService::UpdateService(UpdateDeps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

UpdateService::~UpdateService() = default;

void UpdateService::reset()
{
    // Clears the throttle, so the next silent check goes out again. m_open is left for runCheck()
    // to clear once the presenter returns.
    m_sheetShown = false;
    m_lastCheckMs.reset();
    if (m_open)
        m_open->close();
}

bool UpdateService::isShown(QQuickItem *context)
{
    return context && context->window() && context->isVisible();
}

QCoro::Task<> UpdateService::checkForUpdate(QQuickItem *context, bool silent)
{
    try {
        QCoro::Task<> checking = runCheck(context, silent);
        co_await std::move(checking);
    } catch (const std::exception &e) {
        qCWarning(lcUpdate) << "update check ended:" << e.what();
    }
}

QCoro::Task<std::optional<QByteArray>> UpdateService::fetchDocument(QNetworkAccessManager &client, QString url)
{
    const QNetworkRequest request = plainRequest(url, m_deps.documentTimeoutMs);
    // Released through deleteLater, because this coroutine can resume inside the reply's own
    // finished() signal, where deleting it directly would be unsafe.
    std::unique_ptr<QNetworkReply, QScopedPointerDeleteLater> reply(client.get(request));
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    QByteArray body = reply->readAll();
    if (body.isEmpty())
        co_return std::nullopt;
    co_return body;
}

QCoro::Task<> UpdateService::runCheck(QQuickItem *context, bool silent)
{
    QPointer<QQuickItem> ctx(context);
    QPointer<UpdateService> self(this);
    const qint64 now = async::Clock::instance().nowMs();
    // Only silent checks are throttled, and only after a sheet has been shown; a check the user
    // asks for always goes through this point.
    if (silent && m_sheetShown) {
        const qint64 since = m_lastCheckMs ? now - *m_lastCheckMs : qint64(3600) * 1000;
        if (since < kThrottleMs)
            co_return;
    }
    const PackageInfo package = m_deps.packageInfo();
    const qint64 local = package.build();

    std::unique_ptr<QNetworkAccessManager> client(m_deps.makeClient());
    std::optional<QByteArray> body;
    const QStringList addresses = update::documentAddresses(m_deps.apiOrigin(), m_deps.versionHost());
    for (const QString &address : addresses) {
        QCoro::Task<std::optional<QByteArray>> fetching = fetchDocument(*client, address);
        body = co_await std::move(fetching);
        if (!self)
            co_return;
        // The first non-empty successful body is final: if it turns out not to be usable JSON, the
        // remaining addresses are not asked.
        if (body)
            break;
    }
    if (!body)
        co_return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        co_return;
    // Recorded only once a JSON object has arrived, so a check that reached no host does not delay
    // the next one.
    m_lastCheckMs = async::Clock::instance().nowMs();
    const std::optional<update::VersionDocument> doc = update::readVersionDocument(document.object());
    if (!doc)
        co_return;

    // The build must be strictly greater, so with local build 46 a document for 46 is no offer and
    // one for 47 is.
    const bool offered = doc->build > local && doc->installerUrl && !doc->installerUrl->isEmpty();
    if (offered && isShown(ctx)) {
        // One sheet at a time: two would download to the same file.
        if (m_open)
            co_return;
        if (!update::installerFileName(doc->versionName)) {
            qCWarning(lcUpdate) << "update refused: the version name cannot be a file name";
            co_return;
        }
        UpdateOffer offer{doc->versionName, doc->build, *doc->installerUrl, doc->sha256, doc->notes, doc->forced};
        m_sheetShown = true;
        auto *controller = new UpdateSheetController(std::move(offer), m_deps, this);
        // Nothing suspends between the m_open test and this line, so two overlapping checks can't
        // both create a controller.
        m_open = controller;
        // The hash of an existing file runs while the sheet is already visible, and the sheet
        // changes when it matches.
        async::spawn(controller->checkExisting(), "UpdateSheet.checkExisting");
        QCoro::Task<> presenting = m_deps.presentSheet(ctx.data(), controller);
        co_await std::move(presenting);
        if (controller == m_open)
            m_open.clear();
        // Deferred, because this line may run inside the controller's own closed() signal.
        controller->deleteLater();
        co_return;
    }
    if (!silent && isShown(ctx)) {
        // Build 0 means the document named no usable build, so nothing was compared and "up to
        // date" would be a false claim.
        const QString text = doc->build != 0
                                 ? QStringLiteral("NOLU Messenger is up to date (v") + package.versionName + QLatin1Char(')')
                                 : QStringLiteral("Could not check for updates");
        m_deps.snack(ctx.data(), text);
    }
}

} // namespace nolu
