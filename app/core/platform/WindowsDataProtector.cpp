#ifdef _WIN32
#include "core/platform/WindowsDataProtector.h"

#include "core/platform/Dpapi.h"

namespace nolu {

namespace {
QByteArray take(const dpapi::Result &result, const char *failure)
{
    if (!result.ok)
        throw DataProtectionError(static_cast<int>(result.error), QString::fromLatin1(failure));
    return QByteArray(reinterpret_cast<const char *>(result.bytes.data()), static_cast<qsizetype>(result.bytes.size()));
}

const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}
} // namespace

QByteArray WindowsDataProtector::protect(const QByteArray &plain)
{
    return take(dpapi::protect(bytesOf(plain), static_cast<std::size_t>(plain.size())), "Failure on CryptProtectData()");
}

QByteArray WindowsDataProtector::unprotect(const QByteArray &sealed)
{
    return take(dpapi::unprotect(bytesOf(sealed), static_cast<std::size_t>(sealed.size())),
                "Failure on CryptUnprotectData()");
}

} // namespace nolu
#endif
