/*
 * Walks JSON text once, by hand, to list one member's keys in written order. The scanner moves a
 * single position forward through the bytes: each method consumes what it recognises and returns
 * false on a mismatch, which ends the whole walk. Key text is decoded by Qt, while the other
 * values are only stepped over.
 */
#include "core/api/JsonKeyOrder.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nolu::json {

namespace {
class Scanner {
public:
    explicit Scanner(const QByteArray &t) : m_t(t) {}

    void ws()
    {
        while (m_p < m_t.size() && (m_t[m_p] == ' ' || m_t[m_p] == '\t' || m_t[m_p] == '\n' || m_t[m_p] == '\r'))
            ++m_p;
    }
    bool peek(char c)
    {
        // Skips whitespace even when the answer is no, so a failed test may still move the
        // position.
        ws();
        return m_p < m_t.size() && m_t[m_p] == c;
    }
    bool take(char c)
    {
        if (!peek(c))
            return false;
        ++m_p;
        return true;
    }
    // A string token, decoded by Qt's own parser.
    bool string(QString &out)
    {
        if (!peek('"'))
            return false;
        const qsizetype start = m_p++;
        while (m_p < m_t.size() && m_t[m_p] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // token. At the end of the text this can step past the size, hence the >= test below.
            if (m_t[m_p] == '\\')
                ++m_p;
            ++m_p;
        }
        if (m_p >= m_t.size())
            return false;
        ++m_p;
        // Wrapped in brackets because QJsonDocument accepts only an array or object at the top
        // level.
        const auto doc = QJsonDocument::fromJson('[' + m_t.mid(start, m_p - start) + ']');
        if (!doc.isArray() || doc.array().size() != 1)
            return false;
        out = doc.array().at(0).toString();
        return true;
    }
    bool skipValue(int depth = 0)
    {
        // Bounds the recursion on deeply nested input; going past it fails the whole scan.
        if (depth > 64)
            return false;
        ws();
        if (m_p >= m_t.size())
            return false;
        const char c = m_t[m_p];
        if (c == '"') {
            QString ignored;
            return string(ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++m_p;
            if (take(close))
                return true;
            do {
                if (c == '{') {
                    QString key;
                    if (!string(key) || !take(':'))
                        return false;
                }
                if (!skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take(close);
        }
        // Numbers and literals run until a delimiter.
        const qsizetype start = m_p;
        while (m_p < m_t.size() && !QByteArrayView(",}] \t\r\n").contains(m_t[m_p]))
            ++m_p;
        return m_p > start;
    }
    // Calls `onMember` at the start of each member's value.
    template <typename F> bool object(F onMember)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            QString key;
            if (!string(key) || !take(':'))
                return false;
            // The callback must consume exactly one value, since a comma or the closing brace is
            // expected next.
            if (!onMember(key))
                return false;
        } while (take(','));
        return take('}');
    }

private:
    const QByteArray &m_t;
    qsizetype m_p = 0;
};
} // namespace

QStringList memberOrder(const QByteArray &text, const QString &member)
{
    Scanner s(text);
    QStringList result;
    // A repeated member counts as its last copy, as QJsonDocument reads it.
    const bool ok = s.object([&](const QString &key) {
        if (key != member || !s.peek('{'))
            return s.skipValue();
        QStringList names;
        const bool inner = s.object([&](const QString &name) {
            // A repeated name keeps its first place: b, a, b gives b, a.
            if (!names.contains(name))
                names << name;
            return s.skipValue();
        });
        result = names;
        return inner;
    });
    // A failure before the outer closing brace discards names already collected.
    return ok ? result : QStringList();
}

} // namespace nolu::json
