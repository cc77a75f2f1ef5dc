#pragma once

// The check that the peer on the media path is the one the session
// description names: DTLS accepts any certificate, so the certificate the
// handshake brought is compared with the description's "a=fingerprint"
// lines, hashed with the algorithm each line names.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace nolu::plugins::webrtc {

struct SdpFingerprint {
    QString algorithm; // lower case, as in "sha-256"
    QByteArray digest; // the raw bytes
};

// Every "a=fingerprint" line of a description, session and media level alike;
// a line whose value is not colon-separated hex pairs is left out.
QList<SdpFingerprint> sdpFingerprints(const QString &sdp);

// The digest of a PEM certificate under an SDP hash name ("sha-1" to
// "sha-512"); none for another name or an unreadable certificate.
std::optional<QByteArray> certificateDigest(const QByteArray &pem, const QString &algorithm);

enum class PeerCheck {
    Match,
    Mismatch,
    NoUsableFingerprint,
    BadCertificate
};

// A match needs at least one line of a known algorithm, and every such line
// to equal the certificate's digest (with bundling there is one transport,
// so every m-line names the same certificate).
PeerCheck checkPeerCertificate(const QByteArray &pem, const QString &sdp);
QString peerCheckText(PeerCheck check);

// The verdict on one connection's peer, fed from two sides: the remote
// description (GUI thread) and the certificate the handshake received (a
// streaming thread); whichever comes last decides. Media passes only once
// the peer is trusted.
class PeerTrust {
public:
    enum class Verdict {
        Pending,
        Trusted,
        Refused
    };

    // The description about to be applied; a certificate already received is checked now.
    Verdict expect(const QString &sdp);
    // The certificate the handshake received.
    Verdict received(const QByteArray &pem);
    bool trusted() const { return m_verdict.load() == Verdict::Trusted; }
    Verdict verdict() const { return m_verdict.load(); }
    QString reason() const;

private:
    Verdict decide(); // with m_mutex held
    mutable std::mutex m_mutex;
    std::optional<QString> m_sdp;
    std::optional<QByteArray> m_pem;
    QString m_reason;
    std::atomic<Verdict> m_verdict{Verdict::Pending};
};

} // namespace nolu::plugins::webrtc
