#pragma once

// Text rules of the Windows API written out in portable code, used where the
// real calls are not at hand (the Qt layer on Linux and the fake).

#include <optional>
#include <string>
#include <vector>

namespace nolu::host::platform {

// WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, ...): an unpaired
// surrogate or an empty input fails (0); with outSize 0 the size needed is
// returned; a buffer that is too small fails too.
int utf16ToUtf8Strict(const char16_t *wide, int length, char *out, int outSize);

// CommandLineToArgvW's splitting rules: the program name ends at its closing
// quote or the first blank; later arguments follow the backslash and quote
// rules (2n backslashes + quote: n backslashes, the quote toggles quoting;
// 2n+1: n backslashes and a literal quote; "" inside quotes: a literal quote).
std::vector<std::u16string> splitCommandLine(const std::u16string &commandLine);

// The inverse of splitCommandLine for a program name and its arguments.
std::u16string joinCommandLine(const std::vector<std::u16string> &arguments);

} // namespace nolu::host::platform
