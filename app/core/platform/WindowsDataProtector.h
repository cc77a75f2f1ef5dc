#pragma once

#ifdef _WIN32
#include "core/platform/DataProtector.h"

namespace nolu {

// DPAPI for the current user: no description, no entropy, no prompt, flags 0.
class WindowsDataProtector : public DataProtector {
public:
    QByteArray protect(const QByteArray &plain) override;
    QByteArray unprotect(const QByteArray &sealed) override;
};

} // namespace nolu
#endif
