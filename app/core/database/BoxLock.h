#pragma once

#include <QString>

namespace nolu::db {

// An exclusive, non-blocking lock on an empty lock file: flock on POSIX,
// LockFileEx on Windows. Our own layer because QLockFile writes content into
// the file and follows a protocol of its own.
class BoxLock {
public:
    BoxLock() = default;
    ~BoxLock() { release(); }
    BoxLock(const BoxLock &) = delete;
    BoxLock &operator=(const BoxLock &) = delete;

    // Creates the file when needed and takes the lock; false (with a reason in
    // `error`) when another process holds it (`heldElsewhere` set) or the file
    // cannot be made.
    bool acquire(const QString &path, QString *error = nullptr, bool *heldElsewhere = nullptr);
    // Deletes the lock file, then releases the lock.
    void release();
    bool isHeld() const;

private:
    QString m_path;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

} // namespace nolu::db
