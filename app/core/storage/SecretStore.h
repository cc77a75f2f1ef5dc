#pragma once

// One protected JSON object in one file. Every operation works on the whole
// file under a lock file beside it, so operations never interleave, neither
// in one process nor across the windows of one profile.

#include "core/platform/DataProtector.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace nolu {

class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecretStore {
public:
    // `filePath` is asked on every operation (the data folder may be set late);
    // `protector` null means dataProtectorProvider().
    explicit SecretStore(std::function<QString()> filePath = {}, DataProtector *protector = nullptr);

    // Reads the whole file; false with `error` set on a file-system error.
    using FileReader = std::function<bool(const QString &path, QByteArray &bytes, QString &error)>;
    // Replaces the file reader (tests inject read failures).
    void setFileReader(FileReader reader) { m_reader = std::move(reader); }
    // Writes the whole file; false with `error` set when it could not.
    using FileWriter = std::function<bool(const QString &path, const QByteArray &bytes, QString &error)>;
    // Replaces the file writer (tests inject write failures).
    void setFileWriter(FileWriter writer) { m_writer = std::move(writer); }

    // A file that cannot be read reads as empty; a corrupt one is deleted and
    // the read throws SecretStoreError.
    std::optional<QString> read(const QString &key);
    QMap<QString, QString> readAll();
    // Throw SecretStoreError; a file that cannot be read is left untouched.
    void write(const QString &key, const QString &value);
    // Every member in one rewrite: none is ever stored without the others.
    void writeAll(const QMap<QString, QString> &values);
    void remove(const QString &key);

    QString filePath() const;

private:
    enum class LoadMode {
        PlainRead,
        BeforeWrite
    };
    QMap<QString, QString> load(LoadMode mode);
    void save(const QMap<QString, QString> &members);
    DataProtector &protector();

    std::function<QString()> m_filePath;
    DataProtector *m_protector;
    FileReader m_reader;
    FileWriter m_writer;
};

} // namespace nolu
