#pragma once

#include <QtGlobal>

#include <zlib.h>

namespace nolu::db {

// The CRC-32 of zip and zlib, which box frames carry (Qt's qChecksum is a CRC-16).
inline quint32 crc32Extend(quint32 crc, const char *data, qsizetype size)
{
    return quint32(::crc32_z(crc, reinterpret_cast<const Bytef *>(data), z_size_t(size)));
}

inline quint32 crc32(const char *data, qsizetype size)
{
    return crc32Extend(0, data, size);
}

} // namespace nolu::db
