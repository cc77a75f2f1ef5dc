#pragma once

// Encoding of box frames: length, key, value, CRC-32, all little-endian.

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace nolu::db {

// Every failure of the box store: a bad file, a value it cannot store, a
// failed write, a box that is not open.
class BoxError : public std::runtime_error {
public:
    explicit BoxError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The box is held by another process (another window of the profile): its
// files are sound and must be left as they are.
class BoxInUseError : public BoxError {
public:
    using BoxError::BoxError;
};

// A key as stored: its type byte and payload. Two keys name the same entry
// exactly when their encoded bytes are equal.
class BoxKey {
public:
    BoxKey() = default;
    // Text keys hold at most 255 UTF-8 bytes; a longer one throws, never truncates.
    static BoxKey text(const QString &key);
    static BoxKey number(quint32 key);
    // The key bytes as they appear in a frame (the caller checked their form).
    static BoxKey fromEncoded(QByteArray bytes)
    {
        BoxKey k;
        k.m_bytes = std::move(bytes);
        return k;
    }

    bool isText() const { return !m_bytes.isEmpty() && m_bytes.at(0) == 1; }
    QString toText() const;
    const QByteArray &bytes() const { return m_bytes; }

    friend bool operator==(const BoxKey &a, const BoxKey &b) { return a.m_bytes == b.m_bytes; }
    friend size_t qHash(const BoxKey &k, size_t seed = 0) { return qHash(k.m_bytes, seed); }

private:
    QByteArray m_bytes;
};

class BoxCodec {
public:
    // Type bytes of values.
    enum Type : quint8 {
        Null = 0,
        Int = 1,
        Real = 2,
        Bool = 3,
        Text = 4,
        Bytes = 5,
        IntList = 6,
        RealList = 7,
        BoolList = 8,
        TextList = 9,
        List = 10,
        Map = 11,
        Links = 12,
        DateTime = 16,
        BigInt = 17,
        DateTimeUtc = 18,
    };
    // Nesting deeper than this is refused both ways: a crafted file must not
    // exhaust the stack, and we never write what we could not read back.
    static constexpr int kMaxDepth = 256;
    // Frame length field and checksum.
    static constexpr int kFrameOverhead = 8;

    // The form a value takes in a box: null (std::nullptr_t), qlonglong,
    // double, bool, QString, QByteArray, QVariantList and QVariantMap, at
    // every level. Other integer and real types, string lists, hashes and
    // JSON values are turned into these; anything else throws. Values already
    // in that form are shared, not copied.
    static QVariant canonical(const QVariant &value);

    // Appends a value in canonical form.
    static void appendValue(QByteArray &out, const QVariant &value);
    // A whole frame for the value in canonical form; `sizeHint` reserves room.
    static QByteArray encodeFrame(const BoxKey &key, const QVariant &value, qsizetype sizeHint = 0);
    // The same into `out`, whose capacity is kept for the next frame.
    static void encodeFrameInto(QByteArray &out, const BoxKey &key, const QVariant &value);
    // The same frame in pieces of about the capacity of `buffer` (kept for
    // the next frame), each handed to `sink` with the checksum last, so a
    // large value never needs a buffer of its size. Throws what encoding
    // throws, before the first piece for a value not in canonical form, and
    // whatever the sink throws.
    using Sink = std::function<void(const char *data, qsizetype size)>;
    static qint64 streamFrame(QByteArray &buffer, const BoxKey &key, const QVariant &value, const Sink &sink);
    static QByteArray encodeDeletionFrame(const BoxKey &key);

    // The key of one frame of `size` bytes whose length field and checksum
    // were checked already; throws on an unreadable key. The value bytes
    // follow the key (valueSpan() finds them); a frame with none deletes its key.
    struct FrameKey {
        BoxKey key;
        bool deletion = false;
    };
    static FrameKey decodeFrameKey(const char *frame, qsizetype size);
    struct Span {
        const char *data;
        qsizetype size;
    };
    static Span valueSpan(const char *frame, qsizetype size, const BoxKey &key)
    {
        const qsizetype at = 4 + key.bytes().size();
        return {frame + at, size - 4 - at};
    }
    // Decodes a lone value that must fill `size` bytes exactly.
    static QVariant decodeValue(const char *data, qsizetype size);

    static quint32 readU32(const char *p);
    static void writeU32(char *p, quint32 v);
};

} // namespace nolu::db
