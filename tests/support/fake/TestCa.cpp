/*
 * Builds a throwaway certificate chain by running the openssl command line tool in a temporary
 * folder, then loads the results into Qt's SSL types. The steps in generate() depend on each other
 * through files in that folder: the CA key and certificate, the server's key and request, the
 * extension file, then the signed server certificate. A failing step throws std::runtime_error, so
 * create() never hands out a half-made authority.
 */
#include "fake/TestCa.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace nolu::test {

namespace {
// Blocks until openssl ends. A failed start, a run over 20 seconds, a crash or a non-zero exit
// code throws, and since the channels are merged the message carries what openssl wrote to stderr.
void runOpenssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + p.readAll().toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}
} // namespace

// Defined here because the header only forward-declares QTemporaryDir, which unique_ptr must see
// complete to delete. The folder is removed with the object, so the CA path is good only while the
// object lives.
TestCa::~TestCa() = default;

const TestCa &TestCa::shared()
{
    // If create() throws, the static stays uninitialised and the next call tries again.
    static std::shared_ptr<TestCa> instance = create();
    return *instance;
}

std::shared_ptr<TestCa> TestCa::create()
{
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<TestCa> ca(new TestCa);
    ca->generate();
    return ca;
}

void TestCa::generate()
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        throw std::runtime_error("no temporary folder for the test CA");
    const QString d = m_dir->path();
    // -nodes leaves the keys unencrypted, so openssl never stops to ask for a passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    runOpenssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                    QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("30"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=NOLU Test CA"), QStringLiteral("-addext"),
                                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    runOpenssl(d, QStringList{QStringLiteral("req")} + ecKey
                      + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                    QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")});
    {
        // The inner scope closes the file, which flushes it to disk before openssl reads it in the
        // next step.
        QFile ext(d + QStringLiteral("/ext.cnf"));
        if (!ext.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write ext.cnf");
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n");
    }
    runOpenssl(d, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                   QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                   QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"),
                   QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf")});
    m_caPath = d + QStringLiteral("/ca.crt");
    m_ca = QSslCertificate(readFile(m_caPath), QSsl::Pem);
    m_serverCert = QSslCertificate(readFile(d + QStringLiteral("/server.crt")), QSsl::Pem);
    m_serverKey = QSslKey(readFile(d + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
    // Qt's certificate and key constructors report bad input as null objects, not exceptions.
    if (m_ca.isNull() || m_serverCert.isNull() || m_serverKey.isNull())
        throw std::runtime_error("the test CA files did not load");
}

} // namespace nolu::test
