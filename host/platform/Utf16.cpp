/*
 * Converts UTF-16 to UTF-8 and translates between a command line and its list of arguments, using
 * plain string code and no system calls. The conversion measures and writes in a single pass and
 * gives up at the first malformed unit. Splitting reads the program name by simpler rules, then
 * scans the remaining text while tracking backslashes and quotes. Joining quotes and escapes so
 * that splitting its result returns the same arguments, except that quotes in the program name are
 * dropped.
 */
#include "host/platform/Utf16.h"

#include <cstdint>

namespace nolu::host::platform {

namespace {
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
} // namespace

// No terminator is added or counted. A failure partway returns 0 but may leave earlier characters
// already written to out.
int utf16ToUtf8Strict(const char16_t *wide, int length, char *out, int outSize)
{
    if (!wide || length <= 0 || outSize < 0)
        return 0;
    int needed = 0;
    for (int i = 0; i < length; ++i) {
        std::uint32_t cp = wide[i];
        if (isHighSurrogate(wide[i])) {
            if (i + 1 >= length || !isLowSurrogate(wide[i + 1]))
                return 0;
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which the last branch
            // below encodes as F0 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (isLowSurrogate(wide[i])) {
            return 0;
        }
        char bytes[4];
        int count = 0;
        if (cp < 0x80) {
            bytes[count++] = char(cp);
        } else if (cp < 0x800) {
            bytes[count++] = char(0xC0 | (cp >> 6));
            bytes[count++] = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes[count++] = char(0xE0 | (cp >> 12));
            bytes[count++] = char(0x80 | ((cp >> 6) & 0x3F));
            bytes[count++] = char(0x80 | (cp & 0x3F));
        } else {
            bytes[count++] = char(0xF0 | (cp >> 18));
            bytes[count++] = char(0x80 | ((cp >> 12) & 0x3F));
            bytes[count++] = char(0x80 | ((cp >> 6) & 0x3F));
            bytes[count++] = char(0x80 | (cp & 0x3F));
        }
        if (outSize > 0) {
            // Checked for the whole character before copying, so out never ends in half a
            // sequence.
            if (needed + count > outSize)
                return 0;
            for (int b = 0; b < count; ++b)
                out[needed + b] = bytes[b];
        }
        needed += count;
    }
    return needed;
}

std::vector<std::u16string> splitCommandLine(const std::u16string &s)
{
    std::vector<std::u16string> args;
    const std::size_t n = s.size();
    std::size_t i = 0;

    // The program name takes no escapes.
    std::u16string program;
    if (i < n && s[i] == u'"') {
        ++i;
        while (i < n && s[i] != u'"')
            program += s[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !isBlank(s[i]))
            program += s[i++];
    }
    args.push_back(program);
    while (i < n && isBlank(s[i]))
        ++i;
    if (i == n)
        return args;

    std::u16string current;
    // Length of the backslash run at the end of current. The run is copied as it is read, so a
    // quote after it has to trim it.
    std::size_t backslashes = 0;
    int quotes = 0; // odd: inside quotes
    while (i < n) {
        const char16_t c = s[i];
        if (isBlank(c) && quotes == 0) {
            args.push_back(current);
            current.clear();
            backslashes = 0;
            while (i < n && isBlank(s[i]))
                ++i;
            // Trailing blanks end the last argument without adding an empty one.
            if (i == n)
                return args;
        } else if (c == u'\\') {
            current += c;
            ++backslashes;
            ++i;
        } else if (c == u'"') {
            if (backslashes % 2 == 0) {
                current.resize(current.size() - backslashes / 2);
                ++quotes;
            } else {
                // With three backslashes before the quote, 1 + 1 are cut, leaving one backslash
                // and then the literal quote.
                current.resize(current.size() - backslashes / 2 - 1);
                current += u'"';
            }
            ++i;
            backslashes = 0;
            // In "a""b" the opening quote makes the count 1 and the next two make it 3: one
            // literal quote is added and quoting ends, giving a"b. A plain closing quote stops at
            // 2, which is reset to 0 below.
            while (i < n && s[i] == u'"') {
                if (++quotes == 3) {
                    current += u'"';
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2)
                quotes = 0;
        } else {
            current += c;
            backslashes = 0;
            ++i;
        }
    }
    args.push_back(current);
    return args;
}

std::u16string joinCommandLine(const std::vector<std::u16string> &arguments)
{
    std::u16string line;
    for (std::size_t a = 0; a < arguments.size(); ++a) {
        const auto &arg = arguments[a];
        if (a == 0) {
            // A program name cannot hold a quote.
            line += u'"';
            for (char16_t c : arg)
                if (c != u'"')
                    line += c;
            line += u'"';
            continue;
        }
        line += u' ';
        // An empty argument must be written as "" or splitting would lose it.
        if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) {
            line += arg;
            continue;
        }
        line += u'"';
        // Backslashes are held back until the next character shows whether they need doubling.
        std::size_t backslashes = 0;
        for (char16_t c : arg) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            if (c == u'"')
                line.append(backslashes * 2 + 1, u'\\');
            else
                line.append(backslashes, u'\\');
            backslashes = 0;
            line += c;
        }
        // These stand before the closing quote, so they are doubled to keep it from being read as
        // a literal one.
        line.append(backslashes * 2, u'\\');
        line += u'"';
    }
    return line;
}

} // namespace nolu::host::platform
