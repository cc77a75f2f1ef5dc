#ifdef _WIN32
#include "core/platform/ZoneMark.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace nolu::zonemark {

unsigned long markFromInternet(const wchar_t *path)
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    const std::wstring stream = std::wstring(path) + L":Zone.Identifier";
    HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    const DWORD size = static_cast<DWORD>(std::strlen(kInternetZone));
    DWORD written = 0;
    const BOOL ok = WriteFile(file, kInternetZone, size, &written, nullptr);
    const DWORD error = ok && written == size ? 0 : (GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
    CloseHandle(file);
    return error;
}

} // namespace nolu::zonemark
#endif
