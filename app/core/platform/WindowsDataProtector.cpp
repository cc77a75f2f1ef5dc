#ifdef _WIN32
#include "core/platform/WindowsDataProtector.h"

#include <windows.h>
#include <dpapi.h>

namespace nolu {

namespace {
constexpr int kNotEnoughMemory = 14;

QByteArray takeBlob(DATA_BLOB &out)
{
    QByteArray bytes(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return bytes;
}

int lastErrorOr14()
{
    const DWORD e = GetLastError();
    return e ? static_cast<int>(e) : kNotEnoughMemory;
}
} // namespace

QByteArray WindowsDataProtector::protect(const QByteArray &plain)
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out) || !out.pbData)
        throw DataProtectionError(lastErrorOr14(), QStringLiteral("Failure on CryptProtectData()"));
    return takeBlob(out);
}

QByteArray WindowsDataProtector::unprotect(const QByteArray &sealed)
{
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE *>(const_cast<char *>(sealed.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out) || !out.pbData)
        throw DataProtectionError(lastErrorOr14(), QStringLiteral("Failure on CryptUnprotectData()"));
    return takeBlob(out);
}

} // namespace nolu
#endif
