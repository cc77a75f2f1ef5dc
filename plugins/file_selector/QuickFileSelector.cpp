/*
 * Shows file and folder dialogs from C++ and returns the choice as local paths. The four public
 * coroutines differ in the mode and arguments they pass to run(), which builds a small QML dialog,
 * sets its properties, opens it and suspends until a DialogWaiter reports the outcome. The URLs it
 * returns are then reduced to paths; a cancelled dialog ends as nullopt, or as an empty list from
 * openFiles. While a dialog is open, m_current points at it.
 */
#include "plugins/file_selector/QuickFileSelector.h"

#include <QCoroSignal>
#include <QDir>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QWindow>

Q_LOGGING_CATEGORY(lcFileSelector, "nolu.plugins.file_selector")

namespace nolu::plugins {

using nolu::engine::FileTypeGroup;

// Both pointers are kept as QPointer, so they turn null if the engine or the window is destroyed
// first; run() checks each before using it.
QuickFileSelector::QuickFileSelector(QQmlEngine *engine, QWindow *window, QObject *parent)
    : FileSelectorPlugin(parent), m_engine(engine), m_window(window)
{
}

QStringList QuickFileSelector::nameFilters(const QList<FileTypeGroup> &groups)
{
    QStringList filters;
    const QMimeDatabase db;
    for (const auto &group : groups) {
        QStringList patterns;
        for (const QString &ext : group.extensions)
            patterns << QStringLiteral("*.") + ext;
        for (const QString &mime : group.mimeTypes) {
            // A mime type unknown to the database adds no patterns instead of failing the group.
            const QMimeType type = db.mimeTypeForName(mime);
            if (type.isValid())
                patterns << type.globPatterns();
        }
        // An extension and a mime type can name the same pattern, as png and image/png both give
        // "*.png".
        patterns.removeDuplicates();
        if (patterns.isEmpty())
            continue;
        // A group without a label is named by its patterns, so a lone txt extension reads "*.txt
        // (*.txt)".
        const QString label = group.label.isEmpty() ? patterns.join(QLatin1Char(' ')) : group.label;
        // Both values go into a single arg() call, so a "%2" inside a label is not taken for a
        // placeholder.
        filters << QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
    }
    return filters;
}

namespace {
// Qt 6.4's own save dialog builds the address of a typed name without the
// "file" scheme ("/folder/name"): read it as the local path it is.
QUrl asLocalFile(const QUrl &url)
{
    // A URL that has a scheme, or whose path does not start with a slash, passes through
    // unchanged; that includes an empty URL.
    if (!url.scheme().isEmpty() || !url.path().startsWith(QLatin1Char('/')))
        return url;
    // The whole text: a "#" or "?" in the typed name is part of the name.
    QString path = url.toString(QUrl::FullyDecoded);
#ifdef Q_OS_WIN
    // "/C:/folder/name"
    if (path.size() > 3 && path[2] == QLatin1Char(':') && path[1].isLetter())
        path.remove(0, 1);
#endif
    return QUrl::fromLocalFile(path);
}

} // namespace

QString QuickFileSelector::startFolder(Mode mode, const QString &asked)
{
    if (!asked.isEmpty() && QDir(asked).exists())
        return asked;
    // Saved files go where downloads go; other dialogs open in the home folder.
    const QString standard = QStandardPaths::writableLocation(
        mode == Mode::Save ? QStandardPaths::DownloadLocation : QStandardPaths::HomeLocation);
    // The standard folder may be unknown or not yet created; the home path then stands in, for
    // saves too.
    return !standard.isEmpty() && QDir(standard).exists() ? standard : QDir::homePath();
}

// Shows one dialog and returns the chosen URLs. The list is empty when the QML engine is gone, the
// dialog cannot be created or the user cancels. Parameters are taken by value so that the
// coroutine frame owns them across the suspension.
QCoro::Task<QList<QUrl>> QuickFileSelector::run(Mode mode, QList<FileTypeGroup> types, QString initialDirectory,
                                                QString suggestedName, QString acceptLabel, QString title)
{
    if (!m_engine)
        co_return QList<QUrl>{};
    QQmlComponent component(m_engine);
    component.setData(mode == Mode::Folder ? QByteArray("import QtQuick.Dialogs\nFolderDialog {}\n")
                                           : QByteArray("import QtQuick.Dialogs\nFileDialog {}\n"),
                      QUrl());
    // beginCreate leaves the object incomplete until completeCreate below, so the properties set
    // in between are in place before the dialog finishes its setup. The QPointer matters later:
    // the dialog can be destroyed while this coroutine is suspended.
    QPointer<QObject> dialog = component.beginCreate(m_engine->rootContext());
    if (!dialog) {
        qCWarning(lcFileSelector) << component.errorString();
        co_return QList<QUrl>{};
    }
    // The created object belongs to the caller, so the selector becomes its parent until
    // deleteLater below.
    dialog->setParent(this);
    if (m_window)
        dialog->setProperty("parentWindow", QVariant::fromValue<QWindow *>(m_window));
    if (!title.isEmpty())
        dialog->setProperty("title", title);
    // The verb names what the dialog does: "Save" on a save dialog.
    if (acceptLabel.isEmpty())
        acceptLabel = mode == Mode::Save ? QStringLiteral("Save") : mode == Mode::Folder ? QStringLiteral("Select")
                                                                                         : QStringLiteral("Open");
    dialog->setProperty("acceptLabel", acceptLabel);
    // Made absolute because an existing relative folder is accepted as asked, and a file URL needs
    // a full path.
    const QString folder = QDir(startFolder(mode, initialDirectory)).absolutePath();
    if (mode == Mode::Folder) {
        if (!folder.isEmpty())
            dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    } else {
        // Open, OpenMany and Save have the same numbers (0, 1, 2) as the OpenFile, OpenFiles and
        // SaveFile modes of the QML FileDialog, so the cast needs no mapping. Renumbering Mode
        // would open the wrong kind of dialog.
        dialog->setProperty("fileMode", int(mode));
        const QStringList filters = nameFilters(types);
        if (!filters.isEmpty())
            dialog->setProperty("nameFilters", filters);
        if (!folder.isEmpty())
            dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
        // The name is joined to the start folder: "a.txt" in "/home/u/Downloads" preselects
        // "/home/u/Downloads/a.txt".
        if (mode == Mode::Save && !suggestedName.isEmpty())
            dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder).filePath(suggestedName)));
    }
    component.completeCreate();

    detail::DialogWaiter waiter;
    // The dialog is known here only as a QObject, so its QML signals are connected by name and
    // open is invoked by name.
    QObject::connect(dialog, SIGNAL(accepted()), &waiter, SLOT(accept()));
    QObject::connect(dialog, SIGNAL(rejected()), &waiter, SLOT(reject()));
    // A dialog destroyed while it is open counts as rejected, so the wait below still ends.
    QObject::connect(dialog, &QObject::destroyed, &waiter, &detail::DialogWaiter::reject);
    m_current = dialog;
    QMetaObject::invokeMethod(dialog, "open");
    const bool accepted = co_await qCoro(&waiter, &detail::DialogWaiter::done);
    QList<QUrl> urls;
    // The pointer is checked again because the dialog may have gone during the wait.
    if (accepted && dialog) {
        // Each kind of dialog exposes its choice under another property. The last branch serves
        // both Open and Save, and asLocalFile leaves a URL that already has a scheme as it is.
        if (mode == Mode::Folder)
            urls << dialog->property("selectedFolder").toUrl();
        else if (mode == Mode::OpenMany)
            urls = dialog->property("selectedFiles").value<QList<QUrl>>();
        else
            urls << asLocalFile(dialog->property("selectedFile").toUrl());
    }
    // Deletion is deferred because this code can be resumed from inside the dialog's own signal,
    // with the dialog still on the call stack.
    if (dialog)
        dialog->deleteLater();
    m_current = nullptr;
    co_return urls;
}

namespace {
// Gives nullopt for an empty list, a URL that is not a local file or an empty path, so callers see
// one "nothing chosen" result.
std::optional<QString> firstPath(const QList<QUrl> &urls)
{
    if (urls.isEmpty() || !urls.first().isLocalFile() || urls.first().toLocalFile().isEmpty())
        return std::nullopt;
    return urls.first().toLocalFile();
}
} // namespace

QCoro::Task<std::optional<QString>> QuickFileSelector::openFile(QList<FileTypeGroup> acceptedTypes,
                                                                QString initialDirectory, QString confirmButtonText)
{
    // Named arguments: GCC 12 mishandles temporaries built inside a co_await expression.
    QString noName;
    QString noTitle;
    const QList<QUrl> urls = co_await run(Mode::Open, std::move(acceptedTypes), std::move(initialDirectory),
                                          std::move(noName), std::move(confirmButtonText), std::move(noTitle));
    co_return firstPath(urls);
}

QCoro::Task<QStringList> QuickFileSelector::openFiles(QList<FileTypeGroup> acceptedTypes, QString initialDirectory,
                                                      QString confirmButtonText)
{
    QString noName;
    QString noTitle;
    const QList<QUrl> urls = co_await run(Mode::OpenMany, std::move(acceptedTypes), std::move(initialDirectory),
                                          std::move(noName), std::move(confirmButtonText), std::move(noTitle));
    QStringList paths;
    // Choices without a local path are dropped, so the result can be shorter than the selection.
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    co_return paths;
}

// The one entry that passes on a suggested name and a dialog title. It only returns the chosen
// path; writing the file is up to the caller.
QCoro::Task<std::optional<QString>> QuickFileSelector::getSaveLocation(QList<FileTypeGroup> acceptedTypes,
                                                                       QString initialDirectory, QString suggestedName,
                                                                       QString confirmButtonText, QString dialogTitle)
{
    const QList<QUrl> urls = co_await run(Mode::Save, std::move(acceptedTypes), std::move(initialDirectory),
                                          std::move(suggestedName), std::move(confirmButtonText),
                                          std::move(dialogTitle));
    co_return firstPath(urls);
}

QCoro::Task<std::optional<QString>> QuickFileSelector::getDirectoryPath(QString initialDirectory,
                                                                        QString confirmButtonText)
{
    // Folder mode ignores the types, so an empty list is enough.
    QList<FileTypeGroup> anyType;
    QString noName;
    QString noTitle;
    const QList<QUrl> urls = co_await run(Mode::Folder, std::move(anyType), std::move(initialDirectory),
                                          std::move(noName), std::move(confirmButtonText), std::move(noTitle));
    co_return firstPath(urls);
}

} // namespace nolu::plugins
