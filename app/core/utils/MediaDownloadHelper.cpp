/*
 * Saves a chat medium where the person chooses, or opens it from a folder of the app. Both paths
 * clean the file name, read the media token and use fetchInto, which prefers the cached copy to a
 * download. Opening, also from the "OPEN" action of a saved file, goes through openChecked, which
 * asks first unless the file passes as a document or medium. The coroutines hold their context in
 * a QPointer and test it after waiting, since the screen may be gone by then; exceptions in
 * saveMedia and openWith end as a notice.
 */
#include "core/utils/MediaDownloadHelper.h"

#include "core/utils/AppTempFolder.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/di/Container.h"
#include "core/permissions/ChoiceDialog.h"
#include "core/platform/DownloadMark.h"
#include "core/platform/media/FileOpener.h"
#include "core/services/MediaCacheService.h"
#include "core/ui/SnackBarHost.h"
#include "core/utils/ErrorText.h"
#include "core/utils/FileNameSanitizer.h"
#include "core/utils/MediaDownloadNotices.h"
#include "core/utils/MediaHttpDownload.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/FileSelectorPlugin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

namespace nolu {

namespace {
const QColor kSuccess(0x00, 0x5C, 0x4B);
// Also colours the Open button in the dialog of confirmOpen.
const QColor kFailure(0xEA, 0x00, 0x38);
const QColor kOpenAction(0xFF, 0x99, 0x33);

// With `closeAction` the notice gets a close icon but no callback of its own. The open paths ask
// for it; saveMedia does not.
void showFailure(QObject *context, const QString &text, bool closeAction)
{
    SnackNotice notice{text, kFailure};
    if (closeAction) {
        notice.actionIcon = QStringLiteral("close");
        notice.actionColor = Qt::white;
    }
    snackPresenterProvider().show(context, notice);
}

// Fetches `address` into `target`: the media cache's copy when it has one.
QCoro::Task<void> fetchInto(QString address, QString target, QString token, DownloadLimits limits)
{
    if (const auto cached = MediaCacheService::instance().getSyncCachedFile(address)) {
        copyReplacing(*cached, target);
    } else {
        // Lives in the coroutine's frame, so it outlasts the awaited download and goes when that
        // ends.
        QNetworkAccessManager client;
        co_await downloadToFile(client, QUrl(address), token, target, limits);
    }
    // Reached from both branches, and only once the copy or download has finished without an
    // exception.
    DownloadMark::mark(target);
}
} // namespace

namespace {
// The app's one snack bar shows the media notices.
class HostSnackPresenter : public SnackPresenter {
public:
    void show(QObject *, const SnackNotice &notice) override
    {
        SnackBarSpec spec;
        spec.message = notice.text;
        spec.durationMs = notice.durationMs;
        spec.background = notice.background;
        // A notice without a background, such as "Opening file…", keeps the bar's own text colour;
        // white is set only on top of a given colour.
        if (notice.background.isValid())
            spec.textColor = Qt::white;
        spec.actionLabel = notice.actionLabel;
        spec.actionIcon = notice.actionIcon;
        spec.onAction = notice.action;
        snackBarHostProvider().show(std::move(spec));
    }
};
} // namespace

SnackPresenter &snackPresenterProvider()
{
    return Container::instance().resolve<SnackPresenter>([] { return std::make_unique<HostSnackPresenter>(); });
}

MediaDownloadHelper::Settings &MediaDownloadHelper::settings()
{
    // One object for the whole process: a change made through the reference holds for later saves
    // and opens.
    static Settings s;
    return s;
}

QString MediaDownloadHelper::openFolder()
{
    // A folder set here replaces the account's own, so signing in or out no longer changes where
    // files go.
    if (!settings().openFolder.isEmpty())
        return settings().openFolder;
    return AppTempFolder::accountSubfolder(AppTempFolder::kOpened);
}

// Gives each address its own folder, so two media that share a file name do not meet. The folder
// itself is not made here: openWith creates it, and an empty result means there is no usable
// place.
QString MediaDownloadHelper::openFolderFor(const QString &address)
{
    if (!settings().openFolder.isEmpty())
        return settings().openFolder;
    const QString documents = MediaCacheService::instance().accountFolder(MediaCacheService::kDocumentsFolder);
    if (documents.isEmpty())
        return openFolder(); // nobody signed in
    // A medium of the service shares the folder of its document's bubble, so
    // a tap and "Open with..." open one copy.
    const QString prefix = AppConfig::current().apiBaseUrl() + QStringLiteral("/media/");
    QString key;
    // Cleaning must follow decoding: "a%2Fb" has no slash to reject here but decodes to "a/b",
    // which becomes the single folder name "a_b". The fixed 0 in place of a time keeps the
    // fallback stable, so an id that decodes to ".." gives "media_0" on every call. Other
    // addresses get "link_" and 24 hex digits of their digest, which also maps one address to one
    // folder.
    if (address.startsWith(prefix) && !address.mid(prefix.size()).contains(QLatin1Char('/')))
        key = FileNameSanitizer::sanitize(QUrl::fromPercentEncoding(address.mid(prefix.size()).toUtf8()),
                                          QStringLiteral("media_"), 0);
    else
        key = QStringLiteral("link_")
              + QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
    // The parent is closed to others before the documents folder inside it, and a link at either
    // level gives an empty result, which openWith reports as a failure.
    if (!AppTempFolder::keepPrivate(QFileInfo(documents).absolutePath()) || !AppTempFolder::keepPrivate(documents))
        return {};
    return documents + QLatin1Char('/') + key;
}

bool MediaDownloadHelper::opensWithoutAsking(const QString &path)
{
    // Opened by a viewer or player, not run: documents, pictures, sound, video.
    static const QStringList kDirect = {
        QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("csv"), QStringLiteral("rtf"),
        QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"), QStringLiteral("xlsx"),
        QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("odt"), QStringLiteral("ods"),
        QStringLiteral("odp"), QStringLiteral("epub"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("tif"), QStringLiteral("tiff"),
        QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("wav"),
        QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("flac"),
        QStringLiteral("amr"), QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
        QStringLiteral("webm"), QStringLiteral("mkv"), QStringLiteral("avi"), QStringLiteral("3gp")};
    const QFileInfo info(path);
    // Only the last suffix counts: "photo.jpg.exe" yields "exe" and is asked about, as is a name
    // with no suffix. Upper case makes no difference.
    if (!kDirect.contains(info.suffix().toLower()))
        return false;
    // Without a regular file there is no content to look at, so the suffix alone has decided.
    if (!info.isFile())
        return true;
    if (info.isExecutable())
        return false;
    // Handlers are chosen by content too: programs, scripts and pages in disguise ask.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    static const QStringList kRunnable = {
        QStringLiteral("application/x-executable"), QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"), QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"), QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"), QStringLiteral("text/html"),
        QStringLiteral("application/xhtml+xml"), QStringLiteral("image/svg+xml")};
    // inherits() is also true for types derived from a listed one, so the list need not name every
    // kind of script.
    for (const QString &name : kRunnable) {
        if (type.inherits(name))
            return false;
    }
    return true;
}

// Checks the path from the dialog before anything is fetched and throws DownloadError when it
// cannot be used. The cleaned name may differ from the chosen one ("a:b.pdf" becomes "a_b.pdf"),
// so callers must go on with the returned path.
QString MediaDownloadHelper::saveTarget(const QString &chosenPath, qint64 nowMs)
{
    const QFileInfo chosen(chosenPath);
    // A trailing separator leaves fileName() empty, which sanitize would quietly turn into
    // "media_" and the time; this reports it instead.
    if (chosen.isDir() || chosenPath.endsWith(QLatin1Char('/')) || chosenPath.endsWith(QLatin1Char('\\')))
        throw DownloadError(QStringLiteral("no file name was given"));
    const QString folder = chosen.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw DownloadError(QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
    const QString name = FileNameSanitizer::sanitize(chosen.fileName(), QStringLiteral("media_"), nowMs);
    return QDir(folder).filePath(name);
}

QCoro::Task<void> MediaDownloadHelper::saveMedia(QObject *context, QString fileName, QString address)
{
    QPointer<QObject> guard(context);
    const QString name =
        FileNameSanitizer::sanitize(fileName, QStringLiteral("media_"), async::Clock::instance().nowMs());
    try {
        const QString token = co_await MediaToken::instance().read();
        auto *selector = engine::PluginRegistry::instance().get<engine::FileSelectorPlugin>(
            QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
        if (!selector)
            throw DownloadError(QStringLiteral("no file dialog is available"));
        // Named arguments: GCC 12 mishandles temporaries built inside a co_await expression.
        QList<engine::FileTypeGroup> anyType;
        QString noFolder;
        QString noButton;
        QString title = QStringLiteral("Save As...");
        const auto path = co_await selector->getSaveLocation(std::move(anyType), std::move(noFolder), name,
                                                             std::move(noButton), std::move(title));
        // A cancelled dialog is no failure, so it ends without a notice.
        if (!path || path->isEmpty())
            co_return;
        const QString saved = saveTarget(*path, async::Clock::instance().nowMs());
        // Saving is limited by inactivity, so a large file may take long as long as data keeps
        // coming; openWith passes zero there and sets a total time.
        const DownloadLimits limits{std::chrono::milliseconds(0), settings().saveInactivity, 5};
        co_await fetchInto(address, saved, token, limits);
        // If the context went away during the transfer, the file stays saved and only the notice
        // is dropped.
        if (!guard)
            co_return;
        SnackNotice notice{QStringLiteral("File saved to ") + QDir::toNativeSeparators(saved), kSuccess};
        notice.actionLabel = QStringLiteral("OPEN");
        notice.actionColor = kOpenAction;
        // Runs after this coroutine has ended, hence the copies of `guard` and `saved`. Should the
        // context be gone by then, openChecked gets null: a plain document still opens, while a
        // file that needs a question is refused.
        notice.action = [guard, saved] { async::spawn(openChecked(guard, saved), "MediaDownloadHelper"); };
        snackPresenterProvider().show(guard, notice);
    } catch (const std::exception &e) {
        if (guard)
            showFailure(guard, QStringLiteral("Failed to save file: ") + errorText(e), false);
    }
}

QCoro::Task<void> MediaDownloadHelper::openWith(QObject *context, QString fileName, QString address)
{
    QPointer<QObject> guard(context);
    const QString name =
        FileNameSanitizer::sanitize(fileName, QStringLiteral("nolu_"), async::Clock::instance().nowMs());
    // Comes before the first co_await, so the notice does not wait for the token or the download.
    if (guard)
        snackPresenterProvider().show(guard, SnackNotice{QStringLiteral("Opening file…"), QColor(), 2000});
    try {
        const QString token = co_await MediaToken::instance().read();
        const QString folder = openFolderFor(address);
        // mkpath also succeeds when the folder already exists, as it does on a second opening of
        // the same address.
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw DownloadError(QStringLiteral("cannot create the folder ") + folder);
        const QString target = folder + QLatin1Char('/') + name;
        // A copy opened before is the person's: it may hold their edits, so
        // it opens as it is and is never fetched over.
        if (QFileInfo(target).size() <= 0) {
            // A total time (with the size's share added), not one per byte.
            const DownloadLimits limits{std::chrono::milliseconds(0), std::chrono::milliseconds(0), 5,
                                        settings().openReceive};
            co_await fetchInto(address, target, token, limits);
        }
        // The copy stays in the folder even when nobody is left to show it to, and the next
        // opening finds it there.
        if (!guard)
            co_return;
        co_await openChecked(guard, target);
    } catch (const std::exception &e) {
        if (guard)
            showFailure(guard, QStringLiteral("Could not open file: ") + errorText(e), true);
    }
}

// True when the file may be opened: at once for documents and media, otherwise only after the
// person has picked Open.
QCoro::Task<bool> MediaDownloadHelper::confirmOpen(QObject *context, QString path)
{
    QPointer<QObject> guard(context);
    if (opensWithoutAsking(path))
        co_return true;
    // With no context left there is nobody to ask, which counts as a no.
    if (!guard)
        co_return false;
    DialogSpec spec;
    spec.title = QStringLiteral("Open this file?");
    spec.text = QStringLiteral("\"%1\" is not a document or media file. Files like this can run programs on this "
                               "computer. Open it only if you trust the sender.")
                    .arg(QFileInfo(path).fileName());
    spec.background = QColor(0x1A, 0x1A, 0x2E);
    spec.titleColor = Qt::white;
    spec.textColor = QColor::fromRgbF(1, 1, 1, 0.7f);
    spec.buttons = {{QStringLiteral("cancel"), QStringLiteral("Cancel"), Qt::white},
                    {QStringLiteral("open"), QStringLiteral("Open"), kFailure}};
    const QString choice = co_await dialogPresenterProvider().ask(guard, spec);
    // The context is tested again because it can be destroyed while the dialog waits. A choice
    // other than "open" is a no.
    co_return (guard && choice == QLatin1String("open"));
}

// Every opening in this code passes through here, so the question cannot be skipped by taking the
// snack bar's action instead of openWith.
QCoro::Task<void> MediaDownloadHelper::openChecked(QObject *context, QString path)
{
    QPointer<QObject> guard(context);
    const bool confirmed = co_await confirmOpen(context, path);
    if (!confirmed)
        co_return;
    const OpenResult result = co_await fileOpenerProvider().open(path);
    // The opener reports failure in its result, so this notice is shown here and not by a caller's
    // catch. A refusal above stays silent.
    if (!result.ok && guard)
        showFailure(guard, QStringLiteral("No app found to open this file: ") + result.message, true);
}

} // namespace nolu
