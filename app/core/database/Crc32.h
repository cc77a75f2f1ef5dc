#pragma once

#include <QtGlobal>

namespace nolu::db {

// The CRC-32 of zip and zlib (reflected polynomial 0xEDB88320, initial value
// and final xor 0xFFFFFFFF). Qt's qChecksum is a CRC-16, so we carry our own.
// Uses carry-less multiplication where the processor has it.
quint32 crc32(const char *data, qsizetype size);
// The checksum of the bytes checksummed as `crc` followed by `data`
// (crc32Extend(0, ...) is crc32).
quint32 crc32Extend(quint32 crc, const char *data, qsizetype size);

// The same by tables alone, the reference the fast path is tested against.
quint32 crc32Tables(const char *data, qsizetype size);

} // namespace nolu::db
