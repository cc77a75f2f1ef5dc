#pragma once

// SHA-256 fed chunk by chunk (OpenSSL's digest), so a download is hashed as it
// is written and a file is hashed without reading it into memory at once.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace nolu::update {

class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;

    void add(const char *data, qint64 size);
    void add(const QByteArray &chunk) { add(chunk.constData(), chunk.size()); }
    // 64 lower-case hexadecimal digits; the stream is spent afterwards.
    QString hexDigest();

    // The whole file's digest, read in chunks; none when it cannot be read.
    static std::optional<QString> ofFile(const QString &path);

private:
    struct Ctx;
    std::unique_ptr<Ctx> m_ctx;
};

} // namespace nolu::update
