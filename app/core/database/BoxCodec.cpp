#include "core/database/BoxCodec.h"

#include "core/database/Crc32.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <map>
#include <memory>

namespace nolu::db {

BoxKey BoxKey::text(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    if (utf8.size() > 255)
        throw BoxError(QStringLiteral("Key too long: %1 bytes (at most 255).").arg(utf8.size()));
    BoxKey k;
    k.m_bytes.reserve(2 + utf8.size());
    k.m_bytes.append(char(1));
    k.m_bytes.append(char(utf8.size()));
    k.m_bytes.append(utf8);
    return k;
}

BoxKey BoxKey::number(quint32 key)
{
    BoxKey k;
    k.m_bytes.resize(5);
    k.m_bytes[0] = 0;
    BoxCodec::writeU32(k.m_bytes.data() + 1, key);
    return k;
}

QString BoxKey::toText() const
{
    if (isText())
        return QString::fromUtf8(m_bytes.constData() + 2, m_bytes.size() - 2);
    if (m_bytes.size() == 5)
        return QString::number(BoxCodec::readU32(m_bytes.constData() + 1));
    return {};
}

quint32 BoxCodec::readU32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

void BoxCodec::writeU32(char *p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
}

namespace {

const QVariant &nullValue()
{
    static const QVariant v = QVariant::fromValue(nullptr);
    return v;
}

[[noreturn]] void tooDeep()
{
    throw BoxError(QStringLiteral("Value nested deeper than %1 levels.").arg(BoxCodec::kMaxDepth));
}

QVariant canon(const QVariant &v, int depth, bool &changed);

QVariant canonList(const QVariantList &list, int depth, bool &changed)
{
    QVariantList out;
    bool copied = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        bool c = false;
        QVariant e = canon(list.at(i), depth + 1, c);
        if (c && !copied) {
            out = list;
            copied = true;
        }
        if (c)
            out[i] = std::move(e);
    }
    changed = copied;
    return copied ? QVariant(out) : QVariant(list);
}

QVariant canonMap(const QVariantMap &map, int depth, bool &changed)
{
    QVariantMap out;
    bool copied = false;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool c = false;
        QVariant e = canon(it.value(), depth + 1, c);
        if (c && !copied) {
            out = map;
            copied = true;
        }
        if (c)
            out.insert(it.key(), std::move(e));
    }
    changed = copied;
    return copied ? QVariant(out) : QVariant(map);
}

QVariant canon(const QVariant &v, int depth, bool &changed)
{
    if (depth > BoxCodec::kMaxDepth)
        tooDeep();
    changed = false;
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return v;
    case QMetaType::QVariantList:
        return canonList(*static_cast<const QVariantList *>(v.constData()), depth, changed);
    case QMetaType::QVariantMap:
        return canonMap(*static_cast<const QVariantMap *>(v.constData()), depth, changed);
    default:
        break;
    }
    changed = true;
    bool ignored = false;
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return nullValue();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return QVariant(v.toLongLong());
    case QMetaType::ULongLong:
        // Beyond the signed range the number can only travel as a real.
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(double(v.toULongLong()));
        return QVariant(v.toLongLong());
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::QStringList: {
        QVariantList out;
        for (const auto &s : v.toStringList())
            out.append(s);
        return out;
    }
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const auto hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            out.insert(it.key(), canon(it.value(), depth + 1, ignored));
        return out;
    }
    case QMetaType::QJsonValue:
        return canon(v.toJsonValue().toVariant(), depth, ignored);
    case QMetaType::QJsonObject:
        return canon(v.toJsonObject().toVariantMap(), depth, ignored);
    case QMetaType::QJsonArray:
        return canon(v.toJsonArray().toVariantList(), depth, ignored);
    case QMetaType::QJsonDocument: {
        const auto doc = v.toJsonDocument();
        if (doc.isObject())
            return canon(doc.object().toVariantMap(), depth, ignored);
        if (doc.isArray())
            return canon(doc.array().toVariantList(), depth, ignored);
        return nullValue();
    }
    default:
        throw BoxError(QStringLiteral("Cannot store a value of type %1.").arg(QString::fromLatin1(v.typeName())));
    }
}

// Appends to a QByteArray through a raw pointer: QByteArray::append per byte
// checks sharing and capacity each time, and a message list is millions of
// small appends.
// With a `drain`, the buffer is a window: once full, its bytes go to the
// drain and it starts over, so a frame of any size needs only that much memory.
class Writer {
public:
    using Drain = std::function<void(const char *data, qsizetype size)>;
    explicit Writer(QByteArray &out, const Drain *drain = nullptr) : m_out(out), m_drain(drain)
    {
        const qsizetype used = out.size();
        out.resize(qMax(out.capacity(), used + 256));
        m_p = out.data() + used;
        m_end = out.data() + out.size();
    }
    ~Writer() { m_out.resize(m_p - m_out.constData()); }

    // Hands what the window holds to the drain.
    void drain()
    {
        const qsizetype used = m_p - m_out.constData();
        if (m_drain && used > 0) {
            (*m_drain)(m_out.constData(), used);
            m_p = m_out.data();
        }
    }

    void byte(quint8 b)
    {
        ensure(1);
        *m_p++ = char(b);
    }
    void u32(quint32 v)
    {
        ensure(4);
        BoxCodec::writeU32(m_p, v);
        m_p += 4;
    }
    void f64(double d)
    {
        ensure(8);
        qToLittleEndian<double>(d, m_p);
        m_p += 8;
    }
    void count(qsizetype n)
    {
        if (quint64(n) > 0xFFFFFFFFull)
            throw BoxError(QStringLiteral("Value too large for a box."));
        u32(quint32(n));
    }
    void raw(const char *data, qsizetype n)
    {
        ensure(n);
        std::memcpy(m_p, data, size_t(n));
        m_p += n;
    }
    // A text value: type byte, byte count, UTF-8.
    void text(QStringView s)
    {
        ensure(5 + s.size() * 3); // the most one UTF-16 unit can take is 3 bytes
        *m_p++ = char(BoxCodec::Text);
        char *countAt = m_p;
        m_p += 4;
        char *dst = m_p;
        const char16_t *p = s.utf16();
        const char16_t *const end = p + s.size();
        while (p < end) {
            const char16_t c = *p++;
            if (c < 0x80) {
                *dst++ = char(c);
            } else if (c < 0x800) {
                *dst++ = char(0xC0 | (c >> 6));
                *dst++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                *dst++ = char(0xF0 | (u >> 18));
                *dst++ = char(0x80 | ((u >> 12) & 0x3F));
                *dst++ = char(0x80 | ((u >> 6) & 0x3F));
                *dst++ = char(0x80 | (u & 0x3F));
            } else {
                const char16_t w = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c; // a lone half of a pair
                *dst++ = char(0xE0 | (w >> 12));
                *dst++ = char(0x80 | ((w >> 6) & 0x3F));
                *dst++ = char(0x80 | (w & 0x3F));
            }
        }
        const qint64 bytes = dst - m_p;
        if (bytes > qint64(0xFFFFFFFF))
            throw BoxError(QStringLiteral("Value too large for a box."));
        BoxCodec::writeU32(countAt, quint32(bytes));
        m_p = dst;
    }

private:
    void ensure(qsizetype n)
    {
        if (m_end - m_p >= n)
            return;
        drain();
        if (m_end - m_p >= n)
            return;
        const qsizetype used = m_p - m_out.constData();
        m_out.resize(qMax(m_out.size() * 2, used + n + 256));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    QByteArray &m_out;
    const Drain *m_drain = nullptr;
    char *m_p = nullptr;
    char *m_end = nullptr;
};

// The bytes Writer::text writes for `s`.
quint64 utf8Size(QStringView s)
{
    quint64 n = 0;
    const char16_t *p = s.utf16();
    const char16_t *const end = p + s.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            ++p;
            n += 4;
        } else {
            n += 3;
        }
    }
    return n;
}

// The bytes append() writes for `v`; throws where it would, before any is written.
quint64 encodedSize(const QVariant &v, int depth)
{
    if (depth > BoxCodec::kMaxDepth)
        tooDeep();
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
        return 1;
    case QMetaType::LongLong:
    case QMetaType::Double:
        return 9;
    case QMetaType::Bool:
        return 2;
    case QMetaType::QString:
        return 5 + utf8Size(*static_cast<const QString *>(v.constData()));
    case QMetaType::QByteArray:
        return 5 + quint64(static_cast<const QByteArray *>(v.constData())->size());
    case QMetaType::QVariantList: {
        quint64 n = 5;
        for (const auto &e : *static_cast<const QVariantList *>(v.constData()))
            n += encodedSize(e, depth + 1);
        return n;
    }
    case QMetaType::QVariantMap: {
        const auto &map = *static_cast<const QVariantMap *>(v.constData());
        quint64 n = 5;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            n += 5 + utf8Size(it.key()) + encodedSize(it.value(), depth + 1);
        return n;
    }
    default:
        throw BoxError(QStringLiteral("Value not in box form: %1.").arg(QString::fromLatin1(v.typeName())));
    }
}

void append(Writer &out, const QVariant &v, int depth)
{
    if (depth > BoxCodec::kMaxDepth)
        tooDeep();
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
        out.byte(BoxCodec::Null);
        return;
    case QMetaType::LongLong:
        out.byte(BoxCodec::Int);
        out.f64(double(*static_cast<const qlonglong *>(v.constData())));
        return;
    case QMetaType::Double:
        out.byte(BoxCodec::Real);
        out.f64(*static_cast<const double *>(v.constData()));
        return;
    case QMetaType::Bool:
        out.byte(BoxCodec::Bool);
        out.byte(*static_cast<const bool *>(v.constData()) ? 1 : 0);
        return;
    case QMetaType::QString:
        out.text(*static_cast<const QString *>(v.constData()));
        return;
    case QMetaType::QByteArray: {
        const auto &b = *static_cast<const QByteArray *>(v.constData());
        out.byte(BoxCodec::Bytes);
        out.count(b.size());
        out.raw(b.constData(), b.size());
        return;
    }
    case QMetaType::QVariantList: {
        const auto &list = *static_cast<const QVariantList *>(v.constData());
        out.byte(BoxCodec::List);
        out.count(list.size());
        for (const auto &e : list)
            append(out, e, depth + 1);
        return;
    }
    case QMetaType::QVariantMap: {
        const auto &map = *static_cast<const QVariantMap *>(v.constData());
        out.byte(BoxCodec::Map);
        out.count(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.text(it.key());
            append(out, it.value(), depth + 1);
        }
        return;
    }
    default:
        throw BoxError(QStringLiteral("Value not in box form: %1.").arg(QString::fromLatin1(v.typeName())));
    }
}

// Bounds-checked reader over outside bytes: every count and length is
// checked against the bytes left before anything is read or reserved.
class Reader {
public:
    Reader(const char *data, qsizetype size) : m_p(data), m_left(size) {}

    // Map keys and short texts repeat across a list ("id", "status", "read"):
    // decode each once and share it. A fixed table where a text's hash picks
    // the slot and a newcomer takes it over: no growth, no rehash, and
    // unique texts (message ids) only ever cost one slot.
    static constexpr quint32 kInternMax = 40; // ids (36 characters) repeat too
    static constexpr int kInternBits = 11;
    QString sharedText(quint32 n)
    {
        const char *p = take(n);
        if (n > kInternMax)
            return QString::fromUtf8(p, qsizetype(n));
        if (!m_interned)
            m_interned = std::make_unique<Interned[]>(size_t(1) << kInternBits);
        Interned &slot = m_interned[shortHash(p, n) >> (64 - kInternBits)];
        if (slot.bytes == nullptr || slot.size != n || std::memcmp(slot.bytes, p, n) != 0) {
            slot.bytes = p;
            slot.size = n;
            slot.text = QString::fromUtf8(p, qsizetype(n));
        }
        return slot.text;
    }

    qsizetype left() const { return m_left; }

    void need(quint64 n) const
    {
        if (n > quint64(m_left))
            throw BoxError(QStringLiteral("Unreadable value: runs past its frame."));
    }
    quint8 peek() const
    {
        need(1);
        return quint8(*m_p);
    }
    quint8 u8()
    {
        need(1);
        const quint8 v = quint8(*m_p);
        skip(1);
        return v;
    }
    quint32 u32()
    {
        need(4);
        const quint32 v = BoxCodec::readU32(m_p);
        skip(4);
        return v;
    }
    double f64()
    {
        need(8);
        const double v = qFromLittleEndian<double>(m_p);
        skip(8);
        return v;
    }
    qlonglong whole()
    {
        const double d = f64();
        // Truncation is only defined for finite values inside the range.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            throw BoxError(QStringLiteral("Unreadable value: whole number out of range."));
        return qlonglong(std::trunc(d));
    }
    const char *take(quint64 n)
    {
        need(n);
        const char *p = m_p;
        skip(qsizetype(n));
        return p;
    }
    QString text(quint64 n)
    {
        const char *p = take(n);
        return QString::fromUtf8(p, qsizetype(n));
    }

private:
    void skip(qsizetype n)
    {
        m_p += n;
        m_left -= n;
    }
    const char *m_p;
    qsizetype m_left;
    static quint64 shortHash(const char *p, quint32 n)
    {
        constexpr quint64 kMul = 0x9E3779B97F4A7C15ull;
        quint64 h = n * kMul;
        for (; n >= 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * kMul;
        }
        quint64 w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
        return h ^ (h >> 29);
    }
    struct Interned {
        const char *bytes = nullptr; // into the frame being read, which outlives the reader
        quint32 size = 0;
        QString text;
    };
    std::unique_ptr<Interned[]> m_interned;
};

QVariant read(Reader &r, int depth);

[[noreturn]] void keyNotScalar()
{
    throw BoxError(QStringLiteral("Unreadable value: a map key that is not a scalar."));
}

// A big integer travels as its decimal digits; beyond 64 bits it stays text.
QVariant bigInteger(const QString &digits)
{
    bool ok = false;
    const qlonglong v = digits.toLongLong(&ok);
    if (ok)
        return QVariant(v);
    static const QRegularExpression kDigits(QStringLiteral("^-?[0-9]+$"));
    if (!kDigits.match(digits).hasMatch())
        throw BoxError(QStringLiteral("Unreadable value: a big integer that is not a number."));
    return QVariant(digits);
}

// The walk of read() that builds nothing; returns the type byte it checked.
quint8 check(Reader &r, int depth)
{
    if (depth > BoxCodec::kMaxDepth)
        tooDeep();
    const quint8 type = r.u8();
    switch (type) {
    case BoxCodec::Null:
        break;
    case BoxCodec::Int:
    case BoxCodec::DateTime:
        r.whole();
        break;
    case BoxCodec::Real:
        r.f64();
        break;
    case BoxCodec::Bool:
        r.u8();
        break;
    case BoxCodec::Text:
    case BoxCodec::Bytes:
        r.take(r.u32());
        break;
    case BoxCodec::IntList: {
        const quint32 n = r.u32();
        r.need(quint64(n) * 8);
        for (quint32 i = 0; i < n; ++i)
            r.whole();
        break;
    }
    case BoxCodec::RealList:
        r.take(quint64(r.u32()) * 8);
        break;
    case BoxCodec::BoolList:
        r.take(r.u32());
        break;
    case BoxCodec::TextList: {
        const quint32 n = r.u32();
        r.need(quint64(n) * 4);
        for (quint32 i = 0; i < n; ++i)
            r.take(r.u32());
        break;
    }
    case BoxCodec::List: {
        const quint32 n = r.u32();
        r.need(n);
        for (quint32 i = 0; i < n; ++i)
            check(r, depth + 1);
        break;
    }
    case BoxCodec::Map: {
        const quint32 n = r.u32();
        r.need(quint64(n) * 2);
        for (quint32 i = 0; i < n; ++i) {
            switch (check(r, depth + 1)) {
            case BoxCodec::Null:
            case BoxCodec::Int:
            case BoxCodec::Real:
            case BoxCodec::Bool:
            case BoxCodec::Text:
            case BoxCodec::BigInt:
                break;
            default:
                keyNotScalar();
            }
            check(r, depth + 1);
        }
        break;
    }
    case BoxCodec::DateTimeUtc:
        r.whole();
        r.u8();
        break;
    case BoxCodec::BigInt: {
        const quint8 n = r.u8();
        bigInteger(r.text(n));
        break;
    }
    default:
        throw BoxError(QStringLiteral("Unreadable value: unknown type byte %1.").arg(type));
    }
    return type;
}

QString mapKeyText(const QVariant &key)
{
    switch (key.metaType().id()) {
    case QMetaType::QString:
        return *static_cast<const QString *>(key.constData());
    case QMetaType::LongLong:
        return QString::number(key.toLongLong());
    case QMetaType::Double:
        return QString::number(key.toDouble(), 'g', 17);
    case QMetaType::Bool:
        return key.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    default:
        keyNotScalar();
    }
}

// A map key; text keys, the usual kind, skip the detour through a QVariant.
QString mapKey(Reader &r, int depth)
{
    if (depth <= BoxCodec::kMaxDepth && r.peek() == BoxCodec::Text) {
        r.u8();
        return r.sharedText(r.u32());
    }
    return mapKeyText(read(r, depth));
}

QVariant read(Reader &r, int depth)
{
    if (depth > BoxCodec::kMaxDepth)
        tooDeep();
    const quint8 type = r.u8();
    switch (type) {
    case BoxCodec::Null:
        return nullValue();
    case BoxCodec::Int:
        return QVariant(r.whole());
    case BoxCodec::Real:
        return QVariant(r.f64());
    case BoxCodec::Bool:
        return QVariant(r.u8() != 0);
    case BoxCodec::Text:
        return QVariant(r.sharedText(r.u32()));
    case BoxCodec::Bytes: {
        const quint32 n = r.u32();
        return QVariant(QByteArray(r.take(n), qsizetype(n)));
    }
    case BoxCodec::IntList:
    case BoxCodec::RealList: {
        const quint32 n = r.u32();
        r.need(quint64(n) * 8);
        QVariantList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(type == BoxCodec::IntList ? QVariant(r.whole()) : QVariant(r.f64()));
        return out;
    }
    case BoxCodec::BoolList: {
        const quint32 n = r.u32();
        r.need(n);
        QVariantList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(QVariant(r.u8() != 0));
        return out;
    }
    case BoxCodec::TextList: {
        const quint32 n = r.u32();
        r.need(quint64(n) * 4);
        QVariantList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(QVariant(r.text(r.u32())));
        return out;
    }
    case BoxCodec::List: {
        const quint32 n = r.u32();
        r.need(n); // every element takes at least its type byte
        QVariantList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(read(r, depth + 1));
        return out;
    }
    case BoxCodec::Map: {
        const quint32 n = r.u32();
        r.need(quint64(n) * 2);
        // Built as a std::map and handed over whole: QMap::insert copies
        // every key and value it is given.
        std::map<QString, QVariant> out;
        for (quint32 i = 0; i < n; ++i) {
            QString key = mapKey(r, depth + 1);
            QVariant value = read(r, depth + 1);
            // Keys written in order go at the end without a search; of a
            // repeated key the later value stays.
            out.insert_or_assign(out.end(), std::move(key), std::move(value));
        }
        return QVariant(QVariantMap(std::move(out)));
    }
    case BoxCodec::DateTime:
        return QVariant(QDateTime::fromMSecsSinceEpoch(r.whole()));
    case BoxCodec::DateTimeUtc: {
        const qlonglong ms = r.whole();
        const bool utc = r.u8() == 1;
        return QVariant(utc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms));
    }
    case BoxCodec::BigInt: {
        const quint8 n = r.u8();
        return bigInteger(r.text(n));
    }
    default:
        throw BoxError(QStringLiteral("Unreadable value: unknown type byte %1.").arg(type));
    }
}

} // namespace

QVariant BoxCodec::canonical(const QVariant &value)
{
    bool changed = false;
    return canon(value, 0, changed);
}

void BoxCodec::appendValue(QByteArray &out, const QVariant &value)
{
    Writer w(out);
    append(w, value, 0);
}

QByteArray BoxCodec::encodeFrame(const BoxKey &key, const QVariant &value, qsizetype sizeHint)
{
    QByteArray out;
    out.reserve(qMax<qsizetype>(sizeHint, 64));
    encodeFrameInto(out, key, value);
    return out;
}

void BoxCodec::encodeFrameInto(QByteArray &out, const BoxKey &key, const QVariant &value)
{
    out.resize(0);
    {
        Writer w(out);
        w.u32(0);
        w.raw(key.bytes().constData(), key.bytes().size());
        append(w, value, 0);
        w.u32(0);
    }
    if (quint64(out.size()) > 0xFFFFFFFFull)
        throw BoxError(QStringLiteral("Value too large for a box."));
    writeU32(out.data(), quint32(out.size()));
    writeU32(out.data() + out.size() - 4, crc32(out.constData(), out.size() - 4));
}

qint64 BoxCodec::streamFrame(QByteArray &buffer, const BoxKey &key, const QVariant &value, const Sink &sink)
{
    const quint64 total = 4 + quint64(key.bytes().size()) + encodedSize(value, 0) + 4;
    if (total > 0xFFFFFFFFull)
        throw BoxError(QStringLiteral("Value too large for a box."));
    quint32 crc = 0;
    quint64 handed = 0;
    const Writer::Drain drain = [&](const char *data, qsizetype size) {
        crc = crc32Extend(crc, data, size);
        handed += quint64(size);
        sink(data, size);
    };
    buffer.resize(0);
    {
        Writer w(buffer, &drain);
        w.u32(quint32(total));
        w.raw(key.bytes().constData(), key.bytes().size());
        append(w, value, 0);
        w.drain();
    }
    // The length field went out first: a value that came out another size
    // must not be closed with a checksum.
    if (handed != total - 4)
        throw BoxError(QStringLiteral("Value changed size while it was written."));
    char tail[4];
    writeU32(tail, crc);
    sink(tail, 4);
    return qint64(total);
}

QByteArray BoxCodec::encodeDeletionFrame(const BoxKey &key)
{
    QByteArray out(4, '\0');
    out.append(key.bytes());
    out.append(4, '\0');
    writeU32(out.data(), quint32(out.size()));
    writeU32(out.data() + out.size() - 4, crc32(out.constData(), out.size() - 4));
    return out;
}

BoxCodec::FrameKey BoxCodec::decodeFrameKey(const char *frame, qsizetype size)
{
    Reader r(frame + 4, size - kFrameOverhead);
    FrameKey f;
    const char *keyStart = frame + 4;
    switch (r.u8()) {
    case 0:
        r.take(4);
        f.key = BoxKey::fromEncoded(QByteArray(keyStart, 5));
        break;
    case 1: {
        const quint8 n = r.u8();
        r.take(n);
        f.key = BoxKey::fromEncoded(QByteArray(keyStart, 2 + n));
        break;
    }
    default:
        throw BoxError(QStringLiteral("Unreadable frame: unknown key type."));
    }
    f.deletion = r.left() == 0;
    return f;
}

BoxCodec::Frame BoxCodec::decodeFrame(const char *frame, qsizetype size)
{
    FrameKey head = decodeFrameKey(frame, size);
    Frame f;
    f.key = std::move(head.key);
    f.deletion = head.deletion;
    if (!f.deletion) {
        const Span value = valueSpan(frame, size, f.key);
        f.value = decodeValue(value.data, value.size);
    }
    return f;
}

QVariant BoxCodec::decodeValue(const char *data, qsizetype size)
{
    Reader r(data, size);
    QVariant v = read(r, 0);
    if (r.left() != 0)
        throw BoxError(QStringLiteral("Unreadable value: it ends before its frame does."));
    return v;
}

void BoxCodec::checkValue(const char *data, qsizetype size)
{
    Reader r(data, size);
    check(r, 0);
    if (r.left() != 0)
        throw BoxError(QStringLiteral("Unreadable value: it ends before its frame does."));
}

} // namespace nolu::db
