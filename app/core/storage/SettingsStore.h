#pragma once

// The small settings of the whole application: one JSON object in one file,
// read once per process. Keys here are the application's keys; on disk each
// carries storage::kSettingsPrefix. Members without the prefix are kept as
// they are on every rewrite.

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
    // file, or JSON that is not an object, opens as an empty store.
    static SettingsStore *obtain();
    // Forgets the opened store so the next obtain() reads the file again.
    static void resetForTests();

    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<double> getNumber(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    QStringList keys() const;

    // Change the memory copy, then rewrite the file; false when the file could
    // not be written (the memory copy keeps the change).
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setNumber(const QString &key, double value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);

    QString filePath() const { return m_path; }

private:
    explicit SettingsStore(QString path, QJsonObject members) : m_path(std::move(path)), m_members(std::move(members)) {}
    bool setValue(const QString &key, const QJsonValue &value);
    bool flush();

    QString m_path;
    QJsonObject m_members; // the whole file, prefixed names included
};

} // namespace nolu
