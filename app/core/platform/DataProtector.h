#pragma once

// Protects small secrets at rest for the current user. Windows uses DPAPI;
// Linux encrypts under a per-user key kept in the Secret Service (a 0600 key
// file where none answers); tests use a fake that can fail.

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

// The key exists, or may, but cannot be reached now (the Secret Service is
// locked or gone): the sealed data is not corrupt and must be kept.
class KeyUnavailableError : public DataProtectionError {
public:
    using DataProtectionError::DataProtectionError;
};

class DataProtector {
public:
    virtual ~DataProtector() = default;
    // Both throw DataProtectionError.
    virtual QByteArray protect(const QByteArray &plain) = 0;
    virtual QByteArray unprotect(const QByteArray &sealed) = 0;

    // True while the first use would block (a key still to fetch over the
    // session bus); prepare() does that work and may run on any thread.
    virtual bool needsPreparation() const { return false; }
    virtual void prepare() {}
};

// The platform's protector: DPAPI on Windows, elsewhere AES-256-GCM under a key
// in the Secret Service (or the key file).
std::unique_ptr<DataProtector> makePlatformDataProtector();

// The shared protector (tests override it in the Container).
DataProtector &dataProtectorProvider();

} // namespace nolu
