#pragma once

// The small settings of the whole application: one JSON object in one file,
// read once per process. Keys here are the application's keys; on disk each
// carries storage::kSettingsPrefix. Members without the prefix are kept as
// they are on every rewrite.
//
// Account data (the lock and archive lists, the chat passcode, its biometric
// switch and the wrong PINs counted, quick reactions, emoji recents, the
// wallpapers, the pending notification reply) is kept per signed-in user: the
// same key names another member for each account. With no account signed in
// those keys read as absent and refuse writes. Device settings (theme,
// window, notification switches, ...) stay shared.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace nolu {

class SettingsStore {
public:
    // The process-wide store, opened on first use; null while its file holds
    // text that is not JSON (the next call tries again). A missing or empty
    // file opens as an empty store. JSON that is not an object opens as an
    // empty store that says it could not read its file (unreadable()): what
    // the file held is unknown, so the chat lock does not trust it; the file
    // is copied aside before its first rewrite.
    static SettingsStore *obtain();
    // Forgets the opened store so the next obtain() reads the file again.
    static void resetForTests();

    // True for the keys that hold one account's data.
    static bool isAccountKey(const QString &key);
    // The signed-in user whose account keys are used; empty when signed out.
    // Entering an account the first time moves the values an earlier version
    // kept under the shared keys to it. False when that move could not be
    // written (the values then stay where they were, and the account is
    // entered all the same).
    static bool setAccount(const QString &userId);
    static QString account();

    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<double> getNumber(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    QStringList keys() const;

    // Rewrite the file with the change; false when it could not be written,
    // and then the memory copy is left as it was, so a later read never shows
    // a value the file does not hold.
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setNumber(const QString &key, double value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);

    // Removes every key in one rewrite; false (nothing removed) when it
    // could not be written.
    bool removeAll(const QStringList &keys);

    // The file held something this store could not read when it opened.
    bool unreadable() const { return m_unreadable; }
    // Where that file was copied before the first rewrite (empty until then).
    QString unreadableCopyPath() const { return m_unreadableCopy; }

    QString filePath() const { return m_path; }

private:
    // The member name of a key; empty for an account key while signed out.
    static QString memberName(const QString &key);
    bool migrateSharedAccountValues(const QString &userId);

    explicit SettingsStore(QString path, QJsonObject members, bool unreadable = false)
        : m_path(std::move(path)), m_members(std::move(members)), m_unreadable(unreadable)
    {
    }
    bool setValue(const QString &key, const QJsonValue &value);
    bool flush();
    bool keepUnreadableCopy();

    QString m_path;
    QJsonObject m_members; // the whole file, prefixed names included
    bool m_unreadable = false;
    QString m_unreadableCopy;
};

} // namespace nolu
