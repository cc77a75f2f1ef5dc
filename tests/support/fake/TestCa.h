#pragma once

// A certificate authority made at test time, and a server certificate it
// signed for 127.0.0.1 and localhost, so TLS tests trust only what they made.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace nolu::test {

class TestCa {
public:
    // One authority for the whole process (made on first use, about 0.1 s).
    static const TestCa &shared();
    // A fresh, unrelated authority (for "untrusted" cases). Throws on failure.
    static std::shared_ptr<TestCa> create();

    QString caCertificatePath() const { return m_caPath; }
    QSslCertificate caCertificate() const { return m_ca; }
    QSslCertificate serverCertificate() const { return m_serverCert; }
    QSslKey serverKey() const { return m_serverKey; }

    ~TestCa();

private:
    TestCa() = default;
    void generate();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_caPath;
    QSslCertificate m_ca;
    QSslCertificate m_serverCert;
    QSslKey m_serverKey;
};

} // namespace nolu::test
