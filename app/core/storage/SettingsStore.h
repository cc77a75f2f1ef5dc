#pragma once

// The small settings of the whole application: one JSON object in one file,
// shared by every window. Reads answer from memory; each write re-reads the
// file under a file lock and changes only its own member, and the store
// follows the file when another window changes it. Keys here are the
// application's keys; on disk each carries storage::kSettingsPrefix. Members
// without the prefix are kept as they are on every rewrite.
//
// Account data (the lock and archive lists, the chat passcode, its biometric
// switch and the wrong PINs counted, quick reactions, emoji recents, the
// wallpapers, the pending notification reply) is kept per signed-in user: the
// same key names another member for each account. With no account signed in
// those keys read as absent and refuse writes. Device settings (theme,
// window, notification switches, ...) stay shared.

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace nolu {

// Tells when the settings file changed under the store (another window
// wrote it) and the store took the new values.
class SettingsWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changedOnDisk();
};

class SettingsStore {
public:
    // The process-wide store, opened on first use. A missing or empty file
    // opens as an empty store. A file that is not JSON, or JSON that is not an
    // object, opens as an empty store that says it could not read its file
    // (unreadable()): what the file held is unknown, so the chat lock does
    // not trust it, and nothing is written over it, until the user starts
    // fresh (startFresh), which copies it aside first. A file the system
    // refused to open or read opens empty as well and says so (readFailed());
    // each obtain() and each change on disk reads it again until a read
    // succeeds. Never null.
    static SettingsStore *obtain();
    // How the file's bytes are read (tests make it fail); nullopt is a
    // refused open or read. Null restores the file system.
    using FileReader = std::function<std::optional<QByteArray>(const QString &path)>;
    static void setFileReaderForTests(FileReader reader);
    // Forgets the opened store so the next obtain() reads the file again.
    static void resetForTests();
    // A store of its own on `path` (several windows of one account; tests).
    static std::unique_ptr<SettingsStore> openFile(const QString &path);
    ~SettingsStore();

    // True for the keys that hold one account's data.
    static bool isAccountKey(const QString &key);
    // The signed-in user whose account keys are used; empty when signed out.
    // Values an earlier version kept under the shared keys belong to one
    // account: the owner tied to them (setEarlierValuesOwner, recorded in the
    // file the first time it is known). Until that account enters they stay
    // in the file and are served to nobody; when it enters they are copied to
    // it, in one rewrite, and leave the shared keys, except the lock list and
    // the chat lock's passcode record and counters, which no upgrade removes
    // (a pending reply of that version names no account and goes nowhere).
    // False when that rewrite failed (the account is entered all the same
    // and the copy runs again on its next entry).
    static bool setAccount(const QString &userId);
    // The account the earlier version's shared values belong to, as this
    // start knows it (the owner its shared message cache records, else the
    // stored session's account); empty when nothing ties them to one.
    static void setEarlierValuesOwner(const QString &userId);
    // The earlier version's shared value of `key`, served to no account
    // (Undefined when absent).
    QJsonValue sharedValue(const QString &key) const;
    // Replaces the earlier version's shared value of `key` by `to` when it
    // still is `from` (a plain passcode by its record); true when the file
    // holds no `from` there afterwards.
    bool replaceSharedValue(const QString &key, const QJsonValue &from, const QJsonValue &to);
    static QString account();

    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<double> getNumber(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    QStringList keys() const;

    // Each write locks the file, reads it again and changes only its own
    // keys, so a store never undoes what another wrote meanwhile (several
    // windows share the file). False when it could not be written, and then
    // the memory copy is left as it was, so a later read never shows a value
    // the file does not hold.
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setNumber(const QString &key, double value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);
    // An account key of `account` whoever is signed in (a reply typed while
    // the application did not run); false for an empty account.
    bool setStringForAccount(const QString &account, const QString &key, const QString &value);

    // Removes every key in one rewrite; false (nothing removed) when it
    // could not be written.
    bool removeAll(const QStringList &keys);

    // One read-modify-write of `keys` under the file lock, on the values the
    // file holds now (Undefined: absent). `change` edits them (Undefined
    // removes) and returns false to leave the file as it is. `values` is
    // then what the file holds. False when the file could not be read or
    // written.
    using Values = QHash<QString, QJsonValue>;
    bool updateValues(const QStringList &keys, const std::function<bool(Values &)> &change, Values &values);

    // Reads the file again (the watcher does this when it changes); true
    // when the values changed, or a read that had failed succeeded.
    bool reload();
    SettingsWatcher &watcher() { return *m_watcher; }
    // The changes on disk of whichever store obtain() opened; outlives
    // resetForTests.
    static SettingsWatcher &openedWatcher();

    // The file held something this store could not read when it opened.
    bool unreadable() const { return m_unreadable; }
    // The last read of the file was refused by the system: what it holds is
    // unknown. Cleared by the next read that succeeds.
    bool readFailed() const { return m_readFailed; }
    // Where startFresh copied that file (empty until then).
    QString unreadableCopyPath() const { return m_unreadableCopy; }
    // The user's "Keep a copy and start fresh": the unreadable file is copied
    // aside and replaced by an empty one. False when either failed.
    bool startFresh();

    QString filePath() const { return m_path; }

private:
    // The member name of a key; empty for an account key while signed out.
    static QString memberName(const QString &key);
    bool copySharedAccountValues();

    SettingsStore(QString path, QJsonObject members, bool unreadable, bool readFailed);
    // Reads a file whose last read failed; true when it was read now.
    bool retryFailedRead();
    void reportProblem() const;
    bool setValue(const QString &key, const QJsonValue &value);
    // Read-modify-write under the file lock; on success memory is the file.
    bool update(const std::function<void(QJsonObject &)> &change);
    // The same; `change` returns false to write nothing.
    bool updateIf(const std::function<bool(QJsonObject &)> &change);
    bool write(const QJsonObject &members);
    bool keepUnreadableCopy();
    bool resolvePath();
    void watch();

    QString m_path;
    QJsonObject m_members; // the whole file, prefixed names included
    bool m_unreadable = false;
    bool m_readFailed = false;
    QString m_unreadableCopy;
    std::unique_ptr<SettingsWatcher> m_watcher;
    QFileSystemWatcher *m_fileWatcher = nullptr;
};

} // namespace nolu
