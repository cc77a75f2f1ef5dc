/*
 * Takes and drops an exclusive lock on a file without waiting, with one implementation for Windows
 * and one for POSIX. acquire() first gives up a lock this object already holds and records the
 * handle and path on success alone, so release() does nothing unless a lock was really taken. The
 * file is deleted on release, which is why the POSIX side must check that the file it locked is
 * still the one at the path.
 */
#include "core/database/BoxLock.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nolu::db {

#ifdef Q_OS_WIN

bool BoxLock::acquire(const QString &path, QString *error, bool *heldElsewhere)
{
    release();
    if (heldElsewhere)
        *heldElsewhere = false;
    // Full sharing lets several processes open the file, so a clash shows up at LockFileEx and can
    // be reported as a held lock instead of a failed open.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = QStringLiteral("cannot create the lock file");
        return false;
    }
    OVERLAPPED ov{};
    // The range may lie past the end of the file, so an empty file can be locked.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &ov)) {
        CloseHandle(h);
        if (heldElsewhere)
            *heldElsewhere = true;
        if (error)
            *error = QStringLiteral("the box is locked by another process");
        return false;
    }
    m_handle = h;
    m_path = path;
    return true;
}

void BoxLock::release()
{
    if (!m_handle)
        return;
    HANDLE h = static_cast<HANDLE>(m_handle);
    OVERLAPPED ov{};
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &ov);
    CloseHandle(h);
    m_handle = nullptr;
    // A failed removal is ignored: OPEN_ALWAYS opens a file left behind.
    QFile::remove(m_path);
    m_path.clear();
}

bool BoxLock::isHeld() const
{
    return m_handle != nullptr;
}

#else

bool BoxLock::acquire(const QString &path, QString *error, bool *heldElsewhere)
{
    release();
    if (heldElsewhere)
        *heldElsewhere = false;
    const QByteArray native = QFile::encodeName(path);
    // A holder deletes the file while it still holds the lock; whoever locked
    // the deleted file must try again on the file now at the path.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_CLOEXEC keeps a started program from inheriting the descriptor, and the lock with it.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("cannot create the lock file: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, because close() may overwrite errno.
            const int err = errno;
            ::close(fd);
            if (heldElsewhere)
                *heldElsewhere = err == EWOULDBLOCK;
            if (error)
                *error = err == EWOULDBLOCK ? QStringLiteral("the box is locked by another process")
                                            : QStringLiteral("cannot lock: %1").arg(QString::fromLocal8Bit(std::strerror(err)));
            return false;
        }
        struct stat held {
        }, atPath{};
        // Example: we open inode 10, its holder unlinks and unlocks it, and another process
        // creates inode 11 at the path. Our lock on 10 then excludes nobody, and the mismatch
        // sends us round again.
        if (::fstat(fd, &held) == 0 && ::stat(native.constData(), &atPath) == 0 && held.st_dev == atPath.st_dev
            && held.st_ino == atPath.st_ino) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
    }
    if (error)
        *error = QStringLiteral("the lock file keeps changing");
    return false;
}

void BoxLock::release()
{
    // The unlink below must come before the unlock: afterwards the path could already name a file
    // that another process has locked.
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool BoxLock::isHeld() const
{
    return m_fd >= 0;
}

#endif

} // namespace nolu::db
