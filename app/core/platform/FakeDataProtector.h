#pragma once

// A protector for tests: reversible, never leaves the plain bytes visible,
// and fails on request.

#include "core/platform/DataProtector.h"

namespace nolu {

class FakeDataProtector : public DataProtector {
public:
    QByteArray protect(const QByteArray &plain) override
    {
        ++protectCalls;
        if (failProtect)
            throw DataProtectionError(14, QStringLiteral("Failure on CryptProtectData()"));
        return QByteArray(kMagic) + scramble(plain);
    }
    QByteArray unprotect(const QByteArray &sealed) override
    {
        ++unprotectCalls;
        if (failUnprotect || !sealed.startsWith(kMagic))
            throw DataProtectionError(13, QStringLiteral("Failure on CryptUnprotectData()"));
        return scramble(sealed.mid(int(sizeof(kMagic)) - 1));
    }

    bool failProtect = false;
    bool failUnprotect = false;
    int protectCalls = 0;
    int unprotectCalls = 0;

private:
    static constexpr char kMagic[] = "FAKEDP1:";
    static QByteArray scramble(QByteArray bytes)
    {
        for (auto &c : bytes)
            c = char(c ^ 0x5A);
        return bytes;
    }
};

} // namespace nolu
