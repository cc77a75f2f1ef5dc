#pragma once

// Protects small secrets at rest for the current user. Windows uses DPAPI;
// Linux encrypts under a per-user key; tests use a fake that can fail.

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

namespace nolu {

// A failed protect or unprotect; `code` is the platform's error number.
class DataProtectionError : public std::runtime_error {
public:
    DataProtectionError(int code, const QString &text)
        : std::runtime_error(text.toStdString()), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

class DataProtector {
public:
    virtual ~DataProtector() = default;
    // Both throw DataProtectionError.
    virtual QByteArray protect(const QByteArray &plain) = 0;
    virtual QByteArray unprotect(const QByteArray &sealed) = 0;
};

// The platform's protector: DPAPI on Windows, AES-256-GCM under a key file elsewhere.
std::unique_ptr<DataProtector> makePlatformDataProtector();

// The shared protector (tests override it in the Container).
DataProtector &dataProtectorProvider();

} // namespace nolu
