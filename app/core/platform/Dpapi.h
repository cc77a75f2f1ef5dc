#pragma once

// DPAPI for the current user, free of Qt: no description, no entropy, no
// prompt, flags 0. `error` is the system's last error, or 14 (not enough
// memory) when the call gave no data.

#include <cstddef>
#include <vector>

namespace nolu::dpapi {

struct Result {
    bool ok = false;
    std::vector<unsigned char> bytes;
    unsigned long error = 0;
};

Result protect(const unsigned char *data, std::size_t size);
Result unprotect(const unsigned char *data, std::size_t size);

} // namespace nolu::dpapi
