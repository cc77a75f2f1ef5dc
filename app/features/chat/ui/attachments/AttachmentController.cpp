#include "features/chat/ui/attachments/AttachmentController.h"

#include "core/async/Async.h"
#include "core/media/ImagePicker.h"
#include "core/ui/SnackBarHost.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/FileSelectorPlugin.h"
#include "engine/plugins/UrlLauncherPlugin.h"
#include "features/chat/ui/attachments/AttachmentMedia.h"
#include "features/chat/ui/attachments/MediaProbe.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcAttach, "nolu.chat.attach")

namespace nolu {

namespace {
// The system camera application; on other systems the gallery stands in.
const QUrl kCameraApp(QStringLiteral("microsoft.windows.camera:"));

QList<engine::FileTypeGroup> typesFor(int kind)
{
    engine::FileTypeGroup group;
    if (kind == 0) {
        group.label = QStringLiteral("Images");
        group.extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                            QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp"),
                            QStringLiteral("heic")};
    } else if (kind == 1) {
        group.label = QStringLiteral("Videos");
        group.extensions = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("mkv"),
                            QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("m4v"),
                            QStringLiteral("3gp")};
    } else {
        return {}; // any file
    }
    return {group};
}

void showError(const QString &message, int durationMs)
{
    SnackBarSpec spec;
    spec.message = message;
    spec.durationMs = durationMs;
    spec.kind = QStringLiteral("error");
    snackBarHostProvider().show(std::move(spec));
}
} // namespace

AttachmentController::AttachmentController(QObject *parent) : QObject(parent) {}

bool AttachmentController::cameraAvailable() const
{
    return imagePickerProvider().hasCamera();
}

void AttachmentController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

QString AttachmentController::confirmTitle() const
{
    return attachments::specFor(m_pendingType).confirmTitle;
}

QString AttachmentController::confirmIcon() const
{
    return attachments::specFor(m_pendingType).icon;
}

QString AttachmentController::pendingFileName() const
{
    return attachments::fileNameOf(m_pendingPath);
}

QString AttachmentController::pendingBadge() const
{
    const QString ext = attachments::extensionOf(pendingFileName());
    return ext.isEmpty() ? QStringLiteral("FILE") : ext.toUpper();
}

QString AttachmentController::pendingSizeText() const
{
    if (m_pendingSize <= 0)
        return {};
    // A small file would read "0.00 MB", as if it were empty.
    if (m_pendingSize < 1048576 / 200)
        return QStringLiteral("< 0.01 MB");
    return attachments::megabytes(m_pendingSize, 2) + QStringLiteral(" MB");
}

bool AttachmentController::pendingIsPicture() const
{
    return m_pendingType == QLatin1String("image") && QFileInfo::exists(m_pendingPath);
}

QString AttachmentController::pendingUrl() const
{
    return m_pendingPath.isEmpty() ? QString() : QUrl::fromLocalFile(m_pendingPath).toString();
}

void AttachmentController::setPending(const QString &path, const QString &type)
{
    m_pendingPath = path;
    m_pendingType = type;
    m_pendingSize = path.isEmpty() ? 0 : attachments::fileSize(path);
    Q_EMIT pendingChanged();
}

QCoro::Task<std::optional<QString>> AttachmentController::choose(Kind kind)
{
    auto *selector = engine::PluginRegistry::instance().get<engine::FileSelectorPlugin>(
        QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
    if (!selector) {
        qCInfo(lcAttach) << "no file dialog is available";
        co_return std::nullopt;
    }
    QList<engine::FileTypeGroup> types = typesFor(int(kind));
    // Each kind opens where such files live: Pictures, Videos, Documents.
    QString folder = kind == Kind::Pictures ? ImagePicker::picturesFolder()
                                            : QStandardPaths::writableLocation(kind == Kind::Videos ? QStandardPaths::MoviesLocation
                                                                                                    : QStandardPaths::DocumentsLocation);
    QString noButton;
    auto path = co_await selector->openFile(std::move(types), std::move(folder), std::move(noButton));
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<> AttachmentController::pickAndOffer(Kind kind, QString mediaType)
{
    QPointer<AttachmentController> self(this);
    const auto path = co_await choose(kind);
    if (!self || !path)
        co_return;
    offerFile(*path, mediaType);
}

void AttachmentController::pickGallery()
{
    async::spawn(pickAndOffer(Kind::Pictures, QStringLiteral("image")), "attach.gallery");
}

void AttachmentController::pickDocument()
{
    async::spawn(pickAndOffer(Kind::Any, QStringLiteral("document")), "attach.document");
}

QCoro::Task<> AttachmentController::cameraOrGallery()
{
    QPointer<AttachmentController> self(this);
    auto *launcher = engine::PluginRegistry::instance().get<engine::UrlLauncherPlugin>(
        QLatin1String(engine::UrlLauncherPlugin::kRegistrationName));
    if (launcher) {
        const QPointer<engine::UrlLauncherPlugin> guard(launcher);
        const bool can = co_await launcher->canLaunch(kCameraApp);
        if (!self)
            co_return;
        if (can && guard) {
            // The camera application takes over; nothing is sent from here.
            co_await guard->launch(kCameraApp);
            co_return;
        }
    }
    co_await pickAndOffer(Kind::Pictures, QStringLiteral("image"));
}

void AttachmentController::pickCamera()
{
    async::spawn(cameraOrGallery(), "attach.camera");
}

QCoro::Task<> AttachmentController::videoFlow()
{
    QPointer<AttachmentController> self(this);
    try {
        const auto path = co_await choose(Kind::Videos);
        if (!self || !path)
            co_return;
        setBusy(true);
        const qint64 duration = co_await mediaProbeProvider().durationMs(*path);
        if (!self)
            co_return;
        setBusy(false);
        if (attachments::videoTooLong(duration)) {
            showError(QStringLiteral("Video exceeds maximum duration of 1 minute."), 4000);
            co_return;
        }
        offerFile(*path, QStringLiteral("video"));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setBusy(false);
        showError(QStringLiteral("Error selecting video: ") + QString::fromUtf8(e.what()), 4000);
    }
}

void AttachmentController::pickVideo()
{
    async::spawn(videoFlow(), "attach.video");
}

void AttachmentController::offerFile(const QString &path, const QString &mediaType)
{
    const qint64 size = attachments::fileSize(path);
    if (attachments::exceedsLimit(size)) {
        setPending(QString(), QString());
        Q_EMIT limitExceeded(attachments::limitMessage(attachments::fileNameOf(path), size));
        return;
    }
    setPending(path, mediaType);
    Q_EMIT confirmationRequested();
}

void AttachmentController::acceptConfirmation(const QString &caption)
{
    if (m_pendingPath.isEmpty())
        return;
    const QString path = m_pendingPath;
    const QString type = m_pendingType;
    setPending(QString(), QString());
    Q_EMIT uploadRequested(path, type, caption.trimmed());
}

void AttachmentController::dismissConfirmation()
{
    setPending(QString(), QString());
}

} // namespace nolu
