// Links the Windows layer against the system's import libraries and, where
// the program can run (Windows), checks the calls that need no window.

#include "core/platform/Dpapi.h"
#include "core/platform/ZoneMark.h"
#include "host/platform/Win32WinApi.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using nolu::host::platform::Win32WinApi;

int main()
{
    int failures = 0;
    // A failed check is printed and counted and the run goes on, so one run lists each call that
    // fails; a count above zero makes main return 1.
    auto check = [&](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "FAIL: %s\n", what);
            ++failures;
        }
    };

    const char plain[] = "{\"nolu_auth_token\":\"t\"}";
    const auto *bytes = reinterpret_cast<const unsigned char *>(plain);
    // strlen leaves out the closing zero, so the round trip below compares the text's bytes alone.
    const auto sealed = nolu::dpapi::protect(bytes, std::strlen(plain));
    check(sealed.ok && !sealed.bytes.empty(), "CryptProtectData");
    const auto opened = nolu::dpapi::unprotect(sealed.bytes.data(), sealed.bytes.size());
    check(opened.ok && opened.bytes == std::vector<unsigned char>(bytes, bytes + std::strlen(plain)),
          "CryptUnprotectData round trip");
    const unsigned char junk[] = {1, 2, 3};
    const auto refused = nolu::dpapi::unprotect(junk, sizeof junk);
    check(!refused.ok && refused.error != 0, "junk is refused with an error code");

    Win32WinApi api;
    const auto argv = api.commandLineToArgv(u"nolu_app.exe one \"two words\"");
    check(argv && argv->size() == 3 && (*argv)[2] == u"two words", "CommandLineToArgvW");
    // 0xD800 opens a surrogate pair and 'b' cannot close it. With a null buffer of size 0 the call
    // only reports the size needed, and 0 stands for failure.
    const char16_t unpaired[] = {u'a', char16_t(0xD800), u'b'};
    check(api.wideCharToUtf8(unpaired, 3, nullptr, 0) == 0, "an unpaired surrogate fails");
    // U+00E9 takes two bytes in UTF-8, C3 A9.
    check(api.wideCharToUtf8(u"\u00e9", 1, nullptr, 0) == 2, "UTF-8 size");

    // The zone mark lands in the file's alternate stream, the file stays as it was.
    const wchar_t *marked = L"nolu_zone_check.txt";
    // The unnamed stream closes at the semicolon, so the data is written and the file released
    // before the mark is added.
    std::ofstream(marked) << "data";
    check(nolu::zonemark::markFromInternet(marked) == 0, "zone mark written");
    // The colon names the alternate stream; binary mode keeps line ends as stored, for the exact
    // comparison below.
    std::ifstream stream(L"nolu_zone_check.txt:Zone.Identifier", std::ios::binary);
    const std::string zone((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    check(zone == nolu::zonemark::kInternetZone, "zone mark reads back as zone 3");
    std::ifstream content(marked);
    std::string data;
    content >> data;
    check(data == "data", "file content untouched");
    check(nolu::zonemark::markFromInternet(L"") != 0, "an empty path is refused");
    return failures == 0 ? 0 : 1;
}
