#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

namespace nolu {

// Saves a medium where the user chooses, or opens it with the system's
// default application, from the media cache when it holds the file. Both
// report to the user in snack bars and never throw.
class MediaDownloadHelper {
public:
    static QCoro::Task<void> saveMedia(QObject *context, QString fileName, QString address);
    static QCoro::Task<void> openWith(QObject *context, QString fileName, QString address);

    // Documents and media of known kinds open at once; every other file
    // (programs, scripts, shortcuts, archives, disk images, anything
    // unknown) opens only after the user confirms.
    static bool opensWithoutAsking(const QString &path);
    // True when `path` may be opened: it opens without asking, or the user
    // said "Open" to the warning while `context` is still shown.
    static QCoro::Task<bool> confirmOpen(QObject *context, QString path);
    // Where Save As writes: the name typed, sanitised, in the folder chosen.
    // Throws DownloadError saying why when there is no such place.
    static QString saveTarget(const QString &chosenPath, qint64 nowMs);

    struct Settings {
        // A save ends when no data arrived for this long.
        std::chrono::milliseconds saveInactivity{60000};
        // The whole download of an open-with, before its size is added.
        std::chrono::milliseconds openReceive{30000};
        // Empty: the account's documents folder (see openFolderFor).
        QString openFolder;
    };
    static Settings &settings();
    // Where files opened while nobody is signed in go: the account's own
    // part of the app's temporary folder.
    static QString openFolder();
    // Where "Open with..." keeps the copy of `address`: the signed-in
    // account's documents folder (private to this user), one folder per
    // medium; openFolder() while nobody is signed in.
    static QString openFolderFor(const QString &address);

private:
    static QCoro::Task<void> openChecked(QObject *context, QString path);
};

} // namespace nolu
