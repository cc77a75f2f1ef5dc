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

    // Files of these kinds can run code; they open only after the user confirms.
    static bool canRunCode(const QString &path);
    // True when `path` may be opened: it cannot run code, or the user said
    // "Open" to the warning while `context` is still shown.
    static QCoro::Task<bool> confirmOpen(QObject *context, QString path);

    struct Settings {
        // A save ends when no data arrived for this long.
        std::chrono::milliseconds saveInactivity{60000};
        std::chrono::milliseconds openReceive{30000};
        // Empty: "nolu_open" in the app's temporary folder.
        QString openFolder;
    };
    static Settings &settings();
    static QString openFolder();

private:
    static QCoro::Task<void> openChecked(QObject *context, QString path);
};

} // namespace nolu
