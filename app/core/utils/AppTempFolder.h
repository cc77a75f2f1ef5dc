#pragma once

// The one folder that holds every temporary file of the app (picked photos,
// voice recordings, files opened with their default application, update
// installers), each kind in its own subfolder. The storage screen counts and
// clears only this folder, so nothing of other programs is ever touched.

#include <QString>

namespace nolu {

class AppTempFolder {
public:
    static inline const QString kPicked = QStringLiteral("nolu_picked");
    static inline const QString kOpened = QStringLiteral("nolu_open");
    static inline const QString kUpdates = QStringLiteral("updates");

    // The folder, made on first use; empty when it cannot be made or is not
    // a folder of this user (a link, or another user's folder in a shared /tmp).
    static QString root();
    // root() + "/" + name, made; empty when either cannot be made.
    static QString subfolder(const QString &name);
    // The signed-in account's own `name` folder (root() + "/accounts/<key>/" + name),
    // so one account's recordings and picked files never meet the next one's;
    // subfolder(name) when nobody is signed in.
    static QString accountSubfolder(const QString &name);

    // `dir` made with its parents, each level it makes readable by this
    // user only; false when it cannot be made or is a link.
    static bool makePrivate(const QString &dir);
    // makePrivate(dir), and an existing `dir` closed to everyone else too.
    static bool keepPrivate(const QString &dir);

    // Puts the folder elsewhere (tests); empty restores the default.
    static void setRoot(const QString &dir);

private:
    static QString defaultRoot();
};

} // namespace nolu
