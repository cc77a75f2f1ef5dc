#ifdef _WIN32
#include "core/platform/Dpapi.h"

#include <windows.h>
#include <dpapi.h>

#include <limits>

namespace nolu::dpapi {

namespace {
constexpr unsigned long kNotEnoughMemory = 14; // ERROR_NOT_ENOUGH_MEMORY

template <typename Call> Result run(const unsigned char *data, std::size_t size, Call call)
{
    Result result;
    if (size > std::numeric_limits<DWORD>::max()) {
        result.error = ERROR_INVALID_PARAMETER;
        return result;
    }
    // An empty input still needs a pointer the call accepts.
    static unsigned char empty = 0;
    DATA_BLOB in{static_cast<DWORD>(size), const_cast<BYTE *>(size ? data : &empty)};
    DATA_BLOB out{};
    if (!call(&in, &out) || !out.pbData) {
        const DWORD e = GetLastError();
        result.error = e ? e : kNotEnoughMemory;
        if (out.pbData)
            LocalFree(out.pbData);
        return result;
    }
    result.bytes.assign(out.pbData, out.pbData + out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    result.ok = true;
    return result;
}
} // namespace

Result protect(const unsigned char *data, std::size_t size)
{
    return run(data, size, [](DATA_BLOB *in, DATA_BLOB *out) {
        return CryptProtectData(in, nullptr, nullptr, nullptr, nullptr, 0, out);
    });
}

Result unprotect(const unsigned char *data, std::size_t size)
{
    return run(data, size, [](DATA_BLOB *in, DATA_BLOB *out) {
        return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, 0, out);
    });
}

} // namespace nolu::dpapi
#endif
