/*
 * Converts keys and QVariant values into length-prefixed, checksummed frames and back. A value
 * first goes through canonical(), which reduces it to a few box types. append() and encodedSize()
 * accept only those types, so they depend on that step. encodeFrame() builds a frame in memory,
 * while streamFrame() computes its length first and hands it to a sink piece by piece. In the
 * other direction decodeFrameKey() finds the key and decodeValue() rebuilds the value through
 * Reader. read() understands more forms than append() writes, such as typed lists and dates.
 */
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
#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <memory>

namespace nolu::db {

// Encoded as type byte 1, one length byte, then the UTF-8 bytes: "abc" becomes 01 03 61 62 63.
BoxKey BoxKey::text(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    // The limit counts UTF-8 bytes, not characters, because the length has to fit one byte: 128
    // letters of two bytes each are already refused.
    if (utf8.size() > 255)
        throw BoxError(QStringLiteral("Key too long: %1 bytes (at most 255).").arg(utf8.size()));
    BoxKey k;
    k.m_bytes.reserve(2 + utf8.size());
    k.m_bytes.append(char(1));
    k.m_bytes.append(char(utf8.size()));
    k.m_bytes.append(utf8);
    return k;
}

// Encoded as type byte 0 and four little-endian bytes: 258 becomes 00 02 01 00 00.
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
    // The text test has to come first: a text key of three bytes is also five bytes long and would
    // otherwise be read as a number.
    if (isText())
        return QString::fromUtf8(m_bytes.constData() + 2, m_bytes.size() - 2);
    if (m_bytes.size() == 5)
        return QString::number(BoxCodec::readU32(m_bytes.constData() + 1));
    return {};
}

quint32 BoxCodec::readU32(const char *p)
{
    // The Qt endian helpers accept unaligned pointers, which matters because fields in a frame
    // follow variable-length keys and texts.
    return qFromLittleEndian<quint32>(p);
}

void BoxCodec::writeU32(char *p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
}

namespace {

const QVariant &nullValue()
{
    // A QVariant holding nullptr, not an invalid one: append() and encodedSize() know only this
    // form of null, and canon() turns invalid variants into it.
    static const QVariant v = QVariant::fromValue(nullptr);
    return v;
}

[[noreturn]] void tooDeep()
{
    throw BoxError(QStringLiteral("Value nested deeper than %1 levels.").arg(BoxCodec::kMaxDepth));
}

// `changed` tells the caller whether it must replace the original, so containers are copied only
// when something inside them differs.
QVariant canon(const QVariant &v, int depth, bool &changed);

// A lone half of a surrogate pair has no UTF-8 form: it is stored as U+FFFD,
// so the text held in memory is already what a reopen reads.
QString canonText(const QString &s, bool &changed)
{
    changed = !QStringView(s).isValidUtf16();
    if (!changed)
        return s;
    QString out = s;
    for (qsizetype i = 0; i < out.size(); ++i) {
        // Stepping over a whole pair keeps its low half from being taken for a lone one. In the
        // sequence high, high, low only the first unit is replaced.
        if (out.at(i).isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (out.at(i).isSurrogate())
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

// Whole numbers travel as doubles, exact up to 2^53: a larger one is held as
// the number the double gives back, and beyond the 64-bit range as the real.
QVariant canonWhole(qlonglong v, bool &changed)
{
    // 2^53 + 1 has no exact double and comes back as 2^53, so it is already held as that here.
    constexpr qlonglong kExact = qlonglong(1) << 53;
    changed = v > kExact || v < -kExact;
    if (!changed)
        return QVariant(v);
    const double d = double(v);
    // 2^63 - 1 rounds up to 2^63 as a double, and casting that back to 64 bits would be undefined.
    // The negative end needs no such test, as -2^63 is exact.
    if (d >= 9223372036854775808.0)
        return QVariant(d);
    return QVariant(qlonglong(d));
}

QVariant canonList(const QVariantList &list, int depth, bool &changed)
{
    QVariantList out;
    bool copied = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        bool c = false;
        QVariant e = canon(list.at(i), depth + 1, c);
        // The copy is made at the first changed element and starts from the whole list, so
        // elements before it are kept and unchanged ones after it need no work. A list with no
        // change is returned still sharing its data.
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
    // Iterates over the source map while `out` is edited, so removing and inserting keys cannot
    // disturb the iterator.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool c = false;
        QVariant e = canon(it.value(), depth + 1, c);
        bool keyChanged = false;
        QString key = canonText(it.key(), keyChanged);
        if ((c || keyChanged) && !copied) {
            out = map;
            copied = true;
        }
        if (keyChanged)
            out.remove(it.key()); // the later of two keys that now read alike stays
        if (c || keyChanged)
            out.insert(key, std::move(e));
    }
    changed = copied;
    return copied ? QVariant(out) : QVariant(map);
}

// Works in two stages: types already in box form come back as they are or with only their contents
// adjusted, then foreign types are converted. Recursion passes depth + 1 for each container level,
// so nesting beyond kMaxDepth throws instead of exhausting the stack.
QVariant canon(const QVariant &v, int depth, bool &changed)
{
    if (depth > BoxCodec::kMaxDepth)
        tooDeep();
    changed = false;
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QByteArray:
        return v;
    case QMetaType::LongLong: {
        QVariant out = canonWhole(*static_cast<const qlonglong *>(v.constData()), changed);
        return changed ? out : v;
    }
    case QMetaType::QString: {
        QString out = canonText(*static_cast<const QString *>(v.constData()), changed);
        return changed ? QVariant(out) : v;
    }
    case QMetaType::QVariantList:
        return canonList(*static_cast<const QVariantList *>(v.constData()), depth, changed);
    case QMetaType::QVariantMap:
        return canonMap(*static_cast<const QVariantMap *>(v.constData()), depth, changed);
    default:
        break;
    }
    // From here on the type itself changes, so the parent must replace the element even if it
    // compares equal: an int 5 becomes a 64-bit 5. What nested calls report no longer matters,
    // hence `ignored`.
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
        return canonWhole(v.toLongLong(), ignored);
    case QMetaType::ULongLong:
        // Beyond the signed range the number can only travel as a real.
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(double(v.toULongLong()));
        return canonWhole(v.toLongLong(), ignored);
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::QStringList: {
        QVariantList out;
        for (const auto &s : v.toStringList())
            out.append(canonText(s, ignored));
        return out;
    }
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const auto hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            out.insert(canonText(it.key(), ignored), canon(it.value(), depth + 1, ignored));
        return out;
    }
    case QMetaType::QJsonValue:
        // The conversion yields ordinary Qt types that still need canon(). The depth stays the
        // same because the JSON wrapper adds no level of its own. An undefined JSON value ends up
        // as null.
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
        // A document that is neither object nor array holds nothing and is stored as null.
        return nullValue();
    }
    default:
        throw BoxError(QStringLiteral("Cannot store a value of type %1.").arg(QString::fromLatin1(v.typeName())));
    }
}

// A text that canonical() did not see may still hold half a surrogate pair.
void checkText(QStringView s)
{
    // Sizes depend on this check: validUtf8Size() would count a lone half as 2 bytes, while the
    // replacement character an encoder puts in its place takes 3.
    if (!s.isValidUtf16())
        throw BoxError(QStringLiteral("Value not in box form: a text with half a surrogate pair."));
}

// The UTF-8 bytes of `s`, which checkText has passed.
quint64 validUtf8Size(QStringView s)
{
    // For example "a", "é" and "€" take 1, 2 and 3 bytes, 6 together, and an emoji outside the
    // basic plane takes 2 + 2.
    quint64 n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c))
            n += 2; // and its low half 2 more: 4 for the pair
        else if (QChar::isLowSurrogate(c))
            n += 2;
        else
            n += 3;
    }
    return n;
}

// Appends to a QByteArray through a raw pointer: QByteArray::append per byte
// checks sharing and capacity each time, and a message list is millions of
// small appends.
// With a `drain`, the buffer is a window: once full, its bytes go to the
// drain and it starts over, so a frame of any size needs only that much memory.
class Writer {
public:
    using Drain = std::function<void(const char *data, qsizetype size)>;
    // Continues after whatever `out` already holds. While the Writer lives, `out` is stretched to
    // its full capacity and its size says nothing about the bytes written, so callers end the
    // Writer's scope before they use the size.
    explicit Writer(QByteArray &out, const Drain *drain = nullptr) : m_out(out), m_drain(drain)
    {
        const qsizetype used = out.size();
        out.resize(qMax(out.capacity(), used + 256));
        m_p = out.data() + used;
        m_end = out.data() + out.size();
    }
    // Trims the buffer to the bytes really written, also when an exception unwinds through
    // append().
    ~Writer() { m_out.resize(m_p - m_out.constData()); }

    // Hands what the window holds to the drain.
    void drain()
    {
        const qsizetype used = m_p - m_out.constData();
        // Without a drain this does nothing, and ensure() then goes on to enlarge the buffer.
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
        // Counts and lengths are stored in 32 bits; a larger one would be cut silently by the cast
        // below.
        if (quint64(n) > 0xFFFFFFFFull)
            throw BoxError(QStringLiteral("Value too large for a box."));
        u32(quint32(n));
    }
    void raw(const char *data, qsizetype n)
    {
        // The bytes are copied in one go, so with a drain a byte array larger than the window
        // still makes the buffer grow to hold it, unlike text().
        ensure(n);
        std::memcpy(m_p, data, size_t(n));
        m_p += n;
    }
    // A text value: type byte, byte count, UTF-8. Converted piece by piece
    // into the window, so a text of megabytes needs no copy of its own size
    // (nor a window grown to it). A piece never ends inside a surrogate pair.
    void text(QStringView s)
    {
        checkText(s);
        byte(BoxCodec::Text);
        count(qsizetype(validUtf8Size(s)));
        // With its default flags the encoder writes no byte order mark, so the output matches the
        // byte count written just before.
        QStringEncoder encoder(QStringConverter::Utf8);
        constexpr qsizetype kPiece = 16 * 1024;
        for (qsizetype at = 0; at < s.size();) {
            qsizetype n = std::min(kPiece, s.size() - at);
            // A text of 20000 units goes out as 16384 and 3616. If unit 16383 is a high surrogate,
            // the first piece stops at 16383 units and the pair opens the next one.
            if (at + n < s.size() && QChar::isHighSurrogate(s.at(at + n - 1).unicode()))
                --n;
            // requiredSpace() is a worst-case figure, so the position advances by what
            // appendToBuffer() returns, not by this amount.
            ensure(encoder.requiredSpace(n));
            m_p = encoder.appendToBuffer(m_p, s.sliced(at, n));
            at += n;
        }
    }

private:
    // Tries free room first, then draining, and enlarges the buffer only as a last resort.
    void ensure(qsizetype n)
    {
        if (m_end - m_p >= n)
            return;
        drain();
        if (m_end - m_p >= n)
            return;
        const qsizetype used = m_p - m_out.constData();
        // At least doubling keeps the number of reallocations low. With 200 of 320 bytes used and
        // 1000 wanted, the new size is 200 + 1000 + 256 = 1456. Both pointers are set again
        // afterwards because the data may have moved.
        m_out.resize(qMax(m_out.size() * 2, used + n + 256));
        m_p = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    QByteArray &m_out;
    const Drain *m_drain = nullptr;
    char *m_p = nullptr;
    char *m_end = nullptr;
};

// The bytes Writer::text writes for `s` (a text in box form).
quint64 utf8Size(QStringView s)
{
    checkText(s);
    return validUtf8Size(s);
}

// The bytes append() writes for `v`; throws where it would, before any is written.
quint64 encodedSize(const QVariant &v, int depth)
{
    // Must mirror append() case by case, since streamFrame() writes this size into the frame
    // before the value. A list of true and 7 takes 5 + 2 + 9 = 16 bytes.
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
        // Each key costs a type byte, a 4-byte count and its text: a map of "a" to null takes 5 +
        // 6 + 1 = 12 bytes.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            n += 5 + utf8Size(it.key()) + encodedSize(it.value(), depth + 1);
        return n;
    }
    default:
        throw BoxError(QStringLiteral("Value not in box form: %1.").arg(QString::fromLatin1(v.typeName())));
    }
}

// Writes a type byte and then the payload, recursing into lists and maps. Types outside the box
// form throw, with the bytes before them already in the Writer.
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
        // Loses nothing only because canonWhole() has already rounded large numbers to what a
        // double can hold.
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
        // QVariantMap iterates in key order, so equal maps give equal bytes. Keys are written as
        // full text values, which lets read() decode them like any other value.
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

    qsizetype left() const { return m_left; }

    // Takes 64 bits so that callers can pass a count multiplied by an element size without
    // overflow.
    void need(quint64 n) const
    {
        if (n > quint64(m_left))
            throw BoxError(QStringLiteral("Unreadable value: runs past its frame."));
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
    // A whole number as the format holds it: a double truncated. Beyond the
    // 64-bit range (2^63 is what 2^63 - 1 became on the way in) it stays the
    // real, so one large number never makes the box unreadable.
    QVariant whole()
    {
        const double d = f64();
        // NaN would fail both range comparisons below and reach the integer cast, which is
        // undefined for it.
        if (!std::isfinite(d))
            throw BoxError(QStringLiteral("Unreadable value: a whole number that is not finite."));
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return QVariant(std::trunc(d));
        return QVariant(qlonglong(std::trunc(d)));
    }
    qlonglong milliseconds()
    {
        const QVariant v = whole();
        // whole() answers with a real when the number exceeds 64 bits; no date can be made from
        // that.
        if (v.metaType().id() != QMetaType::LongLong)
            throw BoxError(QStringLiteral("Unreadable value: a date out of range."));
        return v.toLongLong();
    }
    // The pointer leads into the caller's bytes and is valid only as long as they are; callers
    // copy from it at once.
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
    // Does no check of its own: need() must have passed for the same count.
    void skip(qsizetype n)
    {
        m_p += n;
        m_left -= n;
    }
    const char *m_p;
    qsizetype m_left;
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
    // Reached only when the conversion failed: a longer run of digits such as 9223372036854775808
    // passes and stays text, while an empty text or "1e5" throws.
    static const QRegularExpression kDigits(QStringLiteral("^-?[0-9]+$"));
    if (!kDigits.match(digits).hasMatch())
        throw BoxError(QStringLiteral("Unreadable value: a big integer that is not a number."));
    return QVariant(digits);
}

// Maps in memory have text keys only, so scalar keys are turned into text. The number 1 and the
// text "1" therefore become the same key.
QString mapKeyText(const QVariant &key)
{
    switch (key.metaType().id()) {
    case QMetaType::QString:
        return *static_cast<const QString *>(key.constData());
    case QMetaType::LongLong:
        return QString::number(key.toLongLong());
    case QMetaType::Double:
        // 17 significant digits keep different doubles apart, at the price of long forms: 0.1
        // reads 0.10000000000000001.
        return QString::number(key.toDouble(), 'g', 17);
    case QMetaType::Bool:
        return key.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    default:
        keyNotScalar();
    }
}


// Decodes one value and leaves the Reader just behind it, so containers can call it repeatedly.
// The depth limit keeps deeply nested input from exhausting the stack.
QVariant read(Reader &r, int depth)
{
    if (depth > BoxCodec::kMaxDepth)
        tooDeep();
    const quint8 type = r.u8();
    switch (type) {
    case BoxCodec::Null:
        return nullValue();
    case BoxCodec::Int:
        return r.whole();
    case BoxCodec::Real:
        return QVariant(r.f64());
    case BoxCodec::Bool:
        return QVariant(r.u8() != 0);
    case BoxCodec::Text:
        return QVariant(r.text(r.u32()));
    case BoxCodec::Bytes: {
        const quint32 n = r.u32();
        return QVariant(QByteArray(r.take(n), qsizetype(n)));
    }
    case BoxCodec::IntList:
    case BoxCodec::RealList: {
        const quint32 n = r.u32();
        // The product is taken in 64 bits: 2^29 elements of 8 bytes would wrap to 0 in 32 bits and
        // pass the check.
        r.need(quint64(n) * 8);
        QVariantList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(type == BoxCodec::IntList ? r.whole() : QVariant(r.f64()));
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
        // Each text has at least its 4-byte length, so this bounds the count before memory is
        // reserved.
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
        // An entry takes at least two type bytes, one for the key and one for the value.
        r.need(quint64(n) * 2);
        QVariantMap out;
        for (quint32 i = 0; i < n; ++i) {
            // The key is read in its own statement because C++ does not fix the order in which
            // function arguments are evaluated; inside insert() the value could be read first.
            const QString key = mapKeyText(read(r, depth + 1));
            out.insert(key, read(r, depth + 1)); // of a repeated key the later value stays
        }
        return out;
    }
    case BoxCodec::DateTime:
        return QVariant(QDateTime::fromMSecsSinceEpoch(r.milliseconds()));
    case BoxCodec::DateTimeUtc: {
        const qlonglong ms = r.milliseconds();
        // Only a flag of 1 means UTC; with any other byte the same instant is given in local time.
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
    // `value` must be in box form already. If append() throws, the part written so far stays at
    // the end of `out`.
    Writer w(out);
    append(w, value, 0);
}

QByteArray BoxCodec::encodeFrame(const BoxKey &key, const QVariant &value, qsizetype sizeHint)
{
    QByteArray out;
    // The hint only saves reallocations; a frame larger than it still fits.
    out.reserve(qMax<qsizetype>(sizeHint, 64));
    encodeFrameInto(out, key, value);
    return out;
}

// Layout: 4-byte length, key, value, 4-byte checksum. The length counts the whole frame, itself
// included: text key "a" with value true gives 4 + 3 + 2 + 4 = 13.
void BoxCodec::encodeFrameInto(QByteArray &out, const BoxKey &key, const QVariant &value)
{
    out.resize(0);
    {
        // The inner scope ends the Writer before out.size() is used below. The two zero fields
        // hold room for the length and the checksum, which are known only afterwards.
        Writer w(out);
        w.u32(0);
        w.raw(key.bytes().constData(), key.bytes().size());
        append(w, value, 0);
        w.u32(0);
    }
    if (quint64(out.size()) > 0xFFFFFFFFull)
        throw BoxError(QStringLiteral("Value too large for a box."));
    // The length goes in before the checksum is computed, because the checksum covers it.
    writeU32(out.data(), quint32(out.size()));
    writeU32(out.data() + out.size() - 4, crc32(out.constData(), out.size() - 4));
}

qint64 BoxCodec::streamFrame(QByteArray &buffer, const BoxKey &key, const QVariant &value, const Sink &sink)
{
    // The length leads the frame and the sink cannot be rewound, so the size is worked out
    // beforehand. This also makes unsupported types, broken texts and excessive depth throw before
    // the sink has received anything.
    const quint64 total = 4 + quint64(key.bytes().size()) + encodedSize(value, 0) + 4;
    if (total > 0xFFFFFFFFull)
        throw BoxError(QStringLiteral("Value too large for a box."));
    quint32 crc = 0;
    quint64 handed = 0;
    const Writer::Drain drain = [&](const char *data, qsizetype size) {
        // The checksum is carried from piece to piece, so the frame never has to be in memory as a
        // whole.
        crc = crc32Extend(crc, data, size);
        handed += quint64(size);
        sink(data, size);
    };
    buffer.resize(0);
    {
        // The capacity of `buffer` sets the window, with a minimum of 256 bytes; callers choose
        // the piece size by reserving.
        Writer w(buffer, &drain);
        w.u32(quint32(total));
        w.raw(key.bytes().constData(), key.bytes().size());
        append(w, value, 0);
        // Hands over the last, partly filled window; without it those bytes would be missing from
        // both the sink and the checksum.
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

// A deletion is a frame with nothing between key and checksum: a number key gives 4 + 5 + 4 = 13
// bytes. A stored null still has its type byte and makes 14, so the two stay distinct.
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
    // Covers only key and value. `size` must be at least kFrameOverhead, since a negative
    // remainder would turn into a huge unsigned number in need(). The checksum is not verified
    // here.
    Reader r(frame + 4, size - kFrameOverhead);
    FrameKey f;
    const char *keyStart = frame + 4;
    switch (r.u8()) {
    case 0:
        // Called for its bounds check: the copy below reads from keyStart and not through the
        // Reader.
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
    // No bytes behind the key mark a deletion, the form encodeDeletionFrame() writes.
    f.deletion = r.left() == 0;
    return f;
}

QVariant BoxCodec::decodeValue(const char *data, qsizetype size)
{
    Reader r(data, size);
    QVariant v = read(r, 0);
    // Leftover bytes mean the value was not understood as it was written, so it is refused rather
    // than returned in part.
    if (r.left() != 0)
        throw BoxError(QStringLiteral("Unreadable value: it ends before its frame does."));
    return v;
}


} // namespace nolu::db
