/*
 * Stores key-value pairs in an append-only file while the current values stay in memory, so reads
 * never touch the disk. Opening takes the lock, settles any leftover compaction file and replays
 * the frames into the index. Each write appends a frame at the write position and only then
 * updates the index, which turns the key's earlier frame into dead bytes. When enough is dead,
 * compaction copies the live frames to a second file and renames it over the first.
 */
#include "core/database/Box.h"

#include "core/database/Crc32.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <filesystem>
#include <vector>

Q_LOGGING_CATEGORY(lcBox, "nolu.database")

namespace nolu::db {

namespace {
Box::WriteFault &writeFault()
{
    static Box::WriteFault fault;
    return fault;
}

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Without QFile's own buffer, a failed or short write shows in the result of write() itself and
// not in a later flush.
constexpr auto kOpenMode = QIODevice::ReadWrite | QIODevice::Unbuffered;
} // namespace

void Box::setWriteFaultForTesting(WriteFault fault)
{
    writeFault() = std::move(fault);
}

bool Box::writeAt(QFile &file, qint64 pos, const char *data, qint64 size)
{
    // Negative means no fault. Otherwise only that many bytes go out and the call reports failure,
    // as a torn write would: 10 of 64 leaves ten bytes in the file.
    qint64 allowed = -1;
    if (writeFault())
        allowed = writeFault()(file.fileName(), pos, size);
    if (!file.seek(pos))
        return false;
    if (allowed >= 0) {
        file.write(data, std::min<qint64>(allowed, size));
        return false;
    }
    return file.write(data, size) == size;
}

bool Box::writeAt(QFile &file, qint64 pos, const QByteArray &data)
{
    return writeAt(file, pos, data.constData(), data.size());
}

Box::~Box()
{
    close();
}

QString Box::dataPath() const
{
    return m_folder + QLatin1Char('/') + m_name + kBoxDataExtension;
}

QString Box::lockPath() const
{
    return m_folder + QLatin1Char('/') + m_name + kBoxLockExtension;
}

std::shared_ptr<Box> Box::openFile(const QString &folder, const QString &name)
{
    std::shared_ptr<Box> box(new Box());
    box->m_folder = folder;
    box->m_name = name;
    if (!QDir().mkpath(folder))
        throw BoxError(QStringLiteral("Cannot create the folder of box \"%1\".").arg(name));
    // The lock comes before any file is touched, so an open that fails because
    // another process has the box never renames or deletes its files.
    QString why;
    bool heldElsewhere = false;
    if (!box->m_lock.acquire(box->lockPath(), &why, &heldElsewhere)) {
        const QString message = QStringLiteral("Cannot open box \"%1\": %2.").arg(name, why);
        if (heldElsewhere)
            throw BoxInUseError(message);
        throw BoxError(message);
    }

    const QString data = box->dataPath();
    const QString compacted = box->compactionPath();
    // While the data file exists, the rename that ends a compaction has not happened, so the
    // compacted copy may be incomplete and is dropped. If only the copy exists, it becomes the
    // data file.
    if (QFileInfo::exists(data)) {
        if (QFileInfo::exists(compacted))
            QFile::remove(compacted);
    } else if (QFileInfo::exists(compacted)) {
        qCDebug(lcBox).noquote() << "Restoring compacted file.";
        if (!QFile::rename(compacted, data))
            throw BoxError(QStringLiteral("Cannot restore the compacted file of box \"%1\".").arg(name));
    }
    box->m_file.setFileName(data);
    if (!box->m_file.open(kOpenMode))
        throw BoxError(QStringLiteral("Cannot open the file of box \"%1\": %2").arg(name, box->m_file.errorString()));
    box->load();
    // Set before the compaction check, because compact() refuses a box that is not open.
    box->m_open = true;
    // A file an older build let grow (its rule counted entries only) is cut
    // down at once.
    box->compactIfNeeded();
    return box;
}

void Box::load()
{
    if (!m_file.seek(0))
        throw BoxError(QStringLiteral("Cannot read box \"%1\".").arg(m_name));
    const QByteArray bytes = m_file.readAll();
    // A short read has to fail here: taken as the whole content it would look like a damaged tail,
    // and the resize below would cut off good frames.
    if (bytes.size() != m_file.size())
        throw BoxError(QStringLiteral("Cannot read box \"%1\".").arg(m_name));
    const char *base = bytes.constData();
    const qsizetype total = bytes.size();
    qsizetype pos = 0;
    // Keys first: only the frame that holds a key at the end has its value
    // decoded, so frames superseded since the last compaction cost their
    // checksum and nothing more.
    while (total - pos >= 4) {
        const quint32 length = BoxCodec::readU32(base + pos);
        // The first frame that is too short, runs past the end or fails its checksum ends the
        // replay, and everything from there on is cut off.
        if (length < BoxCodec::kFrameOverhead || qint64(length) > total - pos)
            break;
        // The length covers the whole frame, including the checksum in its last four bytes. For a
        // 40-byte frame at 100, the checksum covers bytes 100 to 135 and is stored at 136.
        const quint32 stored = BoxCodec::readU32(base + pos + length - 4);
        if (stored != crc32(base + pos, length - 4))
            break;
        BoxCodec::FrameKey frame = BoxCodec::decodeFrameKey(base + pos, length);
        auto it = m_index.find(frame.key);
        if (frame.deletion) {
            // Deleting a key that is not in the index counts for nothing; the counter tracks
            // entries that were removed or replaced.
            if (it != m_index.end()) {
                m_index.erase(it);
                ++m_deleted;
            }
        } else if (it != m_index.end()) {
            *it = Entry{{}, pos, length};
            ++m_deleted;
        } else {
            m_index.insert(std::move(frame.key), Entry{{}, pos, length});
        }
        pos += length;
    }
    for (auto it = m_index.begin(); it != m_index.end(); ++it) {
        const BoxCodec::Span value = BoxCodec::valueSpan(base + it->offset, it->length, it.key());
        it->value = BoxCodec::decodeValue(value.data, value.size);
    }
    m_writePos = pos;
    m_liveBytes = 0;
    for (const Entry &e : std::as_const(m_index))
        m_liveBytes += e.length;
    if (pos < total) {
        qCDebug(lcBox).noquote() << "Recovering corrupted box.";
        // Writes go to explicit positions, so a tail that cannot be cut now is
        // overwritten by the next frames.
        if (!m_file.resize(pos))
            qCWarning(lcBox) << "cannot truncate box" << m_name << m_file.errorString();
    }
}

QVariant Box::get(const QString &key) const
{
    // A key that BoxKey::text rejects with a BoxError reads as absent, whereas the write paths let
    // that error reach the caller.
    try {
        return get(BoxKey::text(key));
    } catch (const BoxError &) {
        return {};
    }
}

QVariant Box::get(const BoxKey &key) const
{
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? QVariant() : it->value;
}

bool Box::contains(const QString &key) const
{
    try {
        return m_index.contains(BoxKey::text(key));
    } catch (const BoxError &) {
        return false;
    }
}

void Box::write(const QString &key, const QVariant &value)
{
    writeFrame(BoxKey::text(key), BoxCodec::canonical(value));
}

Box::Prepared Box::prepare(const QString &key, const QVariant &value)
{
    // Touches no state of the box, so the encoding can be done ahead of the write. The frame must
    // stay in step with key and value: the frame goes to disk, the value into the index.
    Prepared prepared{BoxKey::text(key), BoxCodec::canonical(value), {}};
    prepared.frame = BoxCodec::encodeFrame(prepared.key, prepared.value);
    return prepared;
}

void Box::write(const Prepared &prepared)
{
    writeFrame(prepared.key, prepared.value, &prepared.frame);
}

QCoro::Task<> Box::put(const QString &key, QVariant value)
{
    // Runs before any suspension; a failed write surfaces when the task is awaited.
    write(key, value);
    co_return;
}

bool Box::update(const QString &key, const std::function<std::optional<QVariant>(const QVariant &)> &change,
                 Form form)
{
    const BoxKey k = BoxKey::text(key);
    const QVariant current = get(k);
    std::optional<QVariant> next = change(current);
    if (!next)
        return false;
    // Form::Canonical is the caller's promise that the value needs no conversion. The comparison
    // below relies on it, as the stored value is canonical too. The key's presence is tested as
    // well, because an absent key also reads as an empty QVariant.
    QVariant value = form == Form::Canonical ? std::move(*next) : BoxCodec::canonical(*next);
    // The same list again (a poll that brought nothing new) costs no frame.
    if (contains(key) && value == current)
        return false;
    writeFrame(k, std::move(value));
    return true;
}

// The index, counters and write position change only after the whole frame is out, so a failed
// write leaves the previous value in force. When `encoded` is given, it must be the frame of this
// same key and value.
void Box::writeFrame(const BoxKey &key, QVariant canonicalValue, const QByteArray *encoded)
{
    if (!m_open)
        throw BoxError(QStringLiteral("Box \"%1\" is not open.").arg(m_name));
    auto it = m_index.find(key);
    // One window for the frames of every box (all on one thread): a message
    // list of several megabytes goes out in pieces of this size, not through
    // a buffer of its own size whose fresh pages would cost more than the write.
    static QByteArray window;
    if (window.capacity() < kWriteWindow)
        window.reserve(kWriteWindow);
    struct WriteFailed {};
    // Advances with each piece, while m_writePos stays at the end of the last good frame, the
    // point to cut back to.
    qint64 at = m_writePos;
    qint64 frameSize = 0;
    auto cutBack = [this] {
        // Cut a partial frame back off, so later frames follow the last good one.
        if (!m_file.resize(m_writePos))
            qCWarning(lcBox) << "cannot cut back box" << m_name << m_file.errorString();
    };
    const auto sink = [&](const char *data, qsizetype size) {
        if (!writeAt(m_file, at, data, size))
            throw WriteFailed{};
        at += size;
    };
    try {
        if (encoded) {
            for (qsizetype from = 0; from < encoded->size(); from += kWriteWindow)
                sink(encoded->constData() + from, std::min<qsizetype>(kWriteWindow, encoded->size() - from));
            frameSize = encoded->size();
        } else {
            frameSize = BoxCodec::streamFrame(window, key, canonicalValue, sink);
        }
    } catch (const WriteFailed &) {
        // Taken before the cut, since resizing can replace the file's error text.
        const QString reason = m_file.errorString();
        cutBack();
        throw BoxError(QStringLiteral("Cannot write to box \"%1\": %2").arg(m_name, reason));
    } catch (...) {
        // Encoding itself may throw, perhaps after some pieces went out; with nothing written
        // there is nothing to cut.
        if (at > m_writePos)
            cutBack();
        throw;
    }
    Entry entry{std::move(canonicalValue), m_writePos, quint32(frameSize)};
    if (it != m_index.end()) {
        // The old frame stops being live. With the end at 1000 and 900 live, replacing a 100-byte
        // frame by one of 150 gives 950 live, an end of 1150 and 200 dead bytes.
        m_liveBytes -= it->length;
        *it = std::move(entry);
        ++m_deleted;
    } else {
        m_index.insert(key, std::move(entry));
    }
    m_liveBytes += frameSize;
    m_writePos += frameSize;
    compactIfNeeded();
}

bool Box::compactionDue() const
{
    // Two separate triggers: dead bytes that reach both a minimum and a share of the file, or
    // enough replaced entries relative to the live ones. The test for zero live entries avoids a
    // division by zero.
    const qint64 dead = m_writePos - m_liveBytes;
    if (dead >= kCompactionMinDeadBytes && double(dead) >= kCompactionDeadShare * double(m_writePos))
        return true;
    if (m_deleted <= kCompactionMinDeleted)
        return false;
    const qsizetype live = m_index.size();
    return live == 0 || double(m_deleted) / double(live) > kCompactionRatio;
}

void Box::compactIfNeeded()
{
    if (!compactionDue())
        return;
    try {
        compact();
    } catch (const BoxError &e) {
        // The entry is written; the file stays longer until the next try.
        qCWarning(lcBox).noquote() << e.message();
    }
}

void Box::compact()
{
    if (!m_open)
        throw BoxError(QStringLiteral("Box \"%1\" is not open.").arg(m_name));
    if (m_compacting)
        return;
    m_compacting = true;
    const auto done = qScopeGuard([this] { m_compacting = false; });

    // These pointers lead into the index, so nothing may be inserted or removed until the new
    // offsets are set.
    std::vector<Entry *> live;
    live.reserve(m_index.size());
    for (auto &e : m_index)
        live.push_back(&e);
    // File order keeps the reads moving forward, and the offsets assigned at the end depend on
    // this same order.
    std::sort(live.begin(), live.end(), [](const Entry *a, const Entry *b) { return a->offset < b->offset; });

    QFile out(compactionPath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw BoxError(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
    QByteArray buffer;
    buffer.reserve(kCompactionBuffer + 1);
    qint64 outPos = 0;
    auto flush = [&] {
        if (buffer.isEmpty())
            return;
        if (!writeAt(out, outPos, buffer)) {
            const QString reason = out.errorString();
            out.close();
            throw BoxError(QStringLiteral("Could not compact box: %1").arg(reason));
        }
        outPos += buffer.size();
        buffer.clear();
    };
    for (const Entry *e : live) {
        qint64 from = e->offset;
        qint64 remaining = e->length;
        while (remaining > 0) {
            // Takes no more than the free room, so the buffer fills exactly and a frame larger
            // than it is spread over several flushes.
            const qsizetype chunk = qsizetype(std::min<qint64>(remaining, kCompactionBuffer - buffer.size()));
            const qsizetype at = buffer.size();
            buffer.resize(at + chunk);
            if (!m_file.seek(from) || m_file.read(buffer.data() + at, chunk) != chunk) {
                out.close();
                throw BoxError(QStringLiteral("Could not compact box: Unexpected EOF."));
            }
            from += chunk;
            remaining -= chunk;
            if (buffer.size() >= kCompactionBuffer)
                flush();
        }
    }
    flush();
    out.close();

    // Closed before the rename, because Windows does not let a file held open this way be
    // replaced.
    m_file.close();
    std::error_code ec;
    // Replaces an existing target, which QFile::rename refuses to do.
    std::filesystem::rename(nativePath(out.fileName()), nativePath(dataPath()), ec);
    if (!m_file.open(kOpenMode)) {
        // Neither the old nor the new file can be used: stop writing.
        m_open = false;
        m_index.clear();
        m_lock.release();
        throw BoxError(QStringLiteral("Could not reopen box \"%1\" after compaction.").arg(m_name));
    }
    // Checked only after reopening: when the rename failed, the old file is still in place and the
    // untouched offsets still fit it, so the box remains usable.
    if (ec)
        throw BoxError(QStringLiteral("Could not compact box: %1").arg(QString::fromStdString(ec.message())));
    // Live frames of 40 bytes at 0 and 60 bytes at 100 now lie at 0 and 40, and the next write
    // goes to 100.
    qint64 offset = 0;
    for (Entry *e : live) {
        e->offset = offset;
        offset += e->length;
    }
    m_writePos = offset;
    m_liveBytes = offset;
    m_deleted = 0;
}

void Box::close()
{
    // The lock can be held by a box that never became open, when openFile throws after taking it;
    // the destructor then releases it here. Repeated calls do nothing.
    if (!m_open && !m_lock.isHeld())
        return;
    m_open = false;
    m_index.clear();
    m_file.close();
    // Released last, so no other process gets the box while its file is still open here.
    m_lock.release();
}

} // namespace nolu::db
