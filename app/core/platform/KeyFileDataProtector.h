#pragma once

// AES-256-GCM under a per-user 32-byte key kept in a file only its owner can
// read (0600). Output: version byte, 12-byte nonce, cipher text, 16-byte tag.

#include "core/platform/DataProtector.h"

#include <functional>

namespace nolu {

class KeyFileDataProtector : public DataProtector {
public:
    explicit KeyFileDataProtector(std::function<QString()> keyFilePath);
    QByteArray protect(const QByteArray &plain) override;
    QByteArray unprotect(const QByteArray &sealed) override;

private:
    QByteArray loadKey(bool createIfMissing);
    std::function<QString()> m_keyFilePath;
};

} // namespace nolu
