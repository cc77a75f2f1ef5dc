#pragma once

// One box: an append-only file of checksummed frames, with every live entry
// held decoded in memory while the box is open.

#include "core/database/BoxCodec.h"
#include "core/database/BoxLock.h"

#include <QCoroTask>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcBox)

namespace nolu::db {

// File names: "<box><ext>" holds the frames, "<box><ext>c" a compacted copy
// while a compaction runs, "<box>.lock" the lock.
inline constexpr QLatin1String kBoxDataExtension(".box");
inline constexpr QLatin1String kBoxCompactionSuffix("c");
inline constexpr QLatin1String kBoxLockExtension(".lock");

class Box {
public:
    // Compaction runs after a write once more than this many entries are dead...
    static constexpr int kCompactionMinDeleted = 60;
    // ...and the dead entries outnumber the live ones by more than this ratio.
    static constexpr double kCompactionRatio = 0.15;
    // It also runs, after a write and on open, once the bytes of dead frames
    // are at least this many and this share of the file: a few rewrites of a
    // large entry would otherwise keep many times its size on disk.
    static constexpr qint64 kCompactionMinDeadBytes = 1024 * 1024;
    static constexpr double kCompactionDeadShare = 1.0 / 3;
    // Compaction copies through buffers of this size.
    static constexpr qsizetype kCompactionBuffer = 64000;
    // Frames are written in pieces of this size.
    static constexpr qsizetype kWriteWindow = 256 * 1024;

    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    // Opens the box files of `name` (lower case, already checked) in `folder`:
    // restores or drops a compaction file, takes the lock, reads every frame
    // and cuts off a damaged tail. Throws BoxError when the box is locked by
    // another process, or when a checksummed frame's key or a live entry's
    // value cannot be read (values that later frames replaced are not read).
    static std::shared_ptr<Box> openFile(const QString &folder, const QString &name);

    QString name() const { return m_name; }
    bool isOpen() const { return m_open; }
    QString dataPath() const;
    QString compactionPath() const { return dataPath() + kBoxCompactionSuffix; }
    QString lockPath() const;

    // The value held in memory (null QVariant when absent); never touches the file.
    QVariant get(const QString &key) const;
    QVariant get(const BoxKey &key) const;
    bool contains(const QString &key) const;
    qsizetype size() const { return m_index.size(); }
    QList<BoxKey> keys() const { return m_index.keys(); }

    // Writes one frame at the end of the file and updates the index; on any
    // failure the file is cut back to its old end, the index is unchanged and
    // BoxError is thrown. The value is stored in its canonical form
    // (BoxCodec::canonical), so get() returns what a reopen would read.
    void write(const QString &key, const QVariant &value);
    QCoro::Task<> put(const QString &key, QVariant value);
    // A frame encoded beforehand, on any thread, so that only its bytes are
    // written on the box's own thread (a list of megabytes costs its encoding).
    struct Prepared {
        BoxKey key;
        QVariant value; // canonical
        QByteArray frame;
    };
    static Prepared prepare(const QString &key, const QVariant &value);
    void write(const Prepared &prepared);
    // Read-modify-write in one step: `change` receives the current value (null
    // when absent) and returns the new one, or nothing to leave it unwritten.
    // A value equal to the current one is not written either. Returns whether
    // a frame was written. With `Form::Canonical` the caller
    // promises the new value is in box form already (built from get() and
    // canonical() parts), which spares a walk over a large list; a broken
    // promise fails the write, it never writes a wrong frame.
    enum class Form {
        Any,
        Canonical
    };
    bool update(const QString &key, const std::function<std::optional<QVariant>(const QVariant &)> &change,
                Form form = Form::Any);

    // Rewrites the file with the live frames only. Throws BoxError (the data
    // file then stays as it was).
    void compact();
    int deletedCount() const { return m_deleted; }
    qint64 fileSize() const { return m_writePos; }
    // Bytes of the frames that hold live entries.
    qint64 liveBytes() const { return m_liveBytes; }

    // Drops the index, closes the file and deletes the lock file.
    void close();

    // Test seam for writes to the data and compaction files: returns how many
    // bytes of the write at `pos` reach the file before it fails, or a
    // negative number to let the write happen.
    using WriteFault = std::function<qint64(const QString &path, qint64 pos, qint64 size)>;
    static void setWriteFaultForTesting(WriteFault fault);

private:
    Box() = default;
    struct Entry {
        QVariant value;
        qint64 offset = 0;
        quint32 length = 0;
    };
    void load();
    void writeFrame(const BoxKey &key, QVariant canonicalValue, const QByteArray *encoded = nullptr);
    bool compactionDue() const;
    void compactIfNeeded();
    static bool writeAt(QFile &file, qint64 pos, const char *data, qint64 size);
    static bool writeAt(QFile &file, qint64 pos, const QByteArray &data);

    QString m_folder;
    QString m_name;
    bool m_open = false;
    bool m_compacting = false;
    QFile m_file;
    BoxLock m_lock;
    QHash<BoxKey, Entry> m_index;
    int m_deleted = 0;
    qint64 m_writePos = 0;
    qint64 m_liveBytes = 0;
};

} // namespace nolu::db
