#include "plugins/webrtc/SdpSummary.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace nolu::plugins::webrtc {

const SdpCodec *SdpMedia::codec(const QString &name) const
{
    for (const auto &c : codecs)
        if (c.name == name)
            return &c;
    return nullptr;
}

QList<SdpMedia> parseSdp(const QString &sdp)
{
    QList<SdpMedia> medias;
    QString sessionDirection;
    const auto lines = sdp.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const auto &line : lines) {
        if (line.startsWith(QLatin1String("m="))) {
            SdpMedia m;
            const auto parts = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            m.kind = parts.value(0);
            m.rejected = parts.value(1) == QLatin1String("0");
            if (!sessionDirection.isEmpty())
                m.direction = sessionDirection;
            for (int i = 3; i < parts.size(); ++i) {
                bool ok = false;
                const int pt = parts[i].toInt(&ok);
                if (ok)
                    m.codecs.append(SdpCodec{pt, {}, 0, {}});
            }
            medias.append(m);
            continue;
        }
        if (!line.startsWith(QLatin1String("a=")))
            continue;
        const QString attr = line.mid(2);
        static const QStringList directions{QStringLiteral("sendrecv"), QStringLiteral("sendonly"),
                                            QStringLiteral("recvonly"), QStringLiteral("inactive")};
        if (directions.contains(attr)) {
            if (medias.isEmpty())
                sessionDirection = attr;
            else
                medias.last().direction = attr;
            continue;
        }
        if (medias.isEmpty())
            continue;
        auto &m = medias.last();
        if (attr == QLatin1String("bundle-only")) {
            m.rejected = false; // port 0 here only means "use the bundle's transport"
        } else if (attr.startsWith(QLatin1String("mid:"))) {
            m.mid = attr.mid(4).trimmed();
        } else if (attr.startsWith(QLatin1String("rtpmap:")) || attr.startsWith(QLatin1String("fmtp:"))) {
            const bool rtpmap = attr.startsWith(QLatin1String("rtpmap:"));
            const QString rest = attr.mid(rtpmap ? 7 : 5);
            const int space = rest.indexOf(QLatin1Char(' '));
            if (space < 0)
                continue;
            const int pt = rest.left(space).toInt();
            for (auto &c : m.codecs) {
                if (c.payloadType != pt)
                    continue;
                if (rtpmap) {
                    const auto enc = rest.mid(space + 1).split(QLatin1Char('/'));
                    c.name = enc.value(0).toUpper();
                    c.clockRate = enc.value(1).toInt();
                } else {
                    c.fmtp = rest.mid(space + 1).trimmed();
                }
            }
        }
    }
    return medias;
}

namespace {
// "stun:host:port", "turn:host:port?transport=tcp", "turns:host" -> parts.
struct IceUrl {
    QString scheme;
    QString hostPort;
    QString query;
};

std::optional<IceUrl> splitIceUrl(const QString &url)
{
    const int colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    IceUrl out;
    out.scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    const int q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        out.query = rest.mid(q + 1);
        rest.truncate(q);
    }
    if (rest.isEmpty() || rest.contains(QLatin1Char('@')))
        return std::nullopt;
    out.hostPort = rest;
    return out;
}

QStringList urlsOf(const QJsonValue &v)
{
    QStringList out;
    if (v.isString())
        out.append(v.toString());
    else if (v.isArray())
        for (const auto &u : v.toArray())
            if (u.isString())
                out.append(u.toString());
    return out;
}
} // namespace

IceServerMapping mapIceServers(const QJsonArray &iceServers)
{
    IceServerMapping out;
    for (const auto &entry : iceServers) {
        const auto server = entry.toObject();
        const QString user = server.value(QStringLiteral("username")).toString();
        const QString credential = server.value(QStringLiteral("credential")).toString();
        for (const auto &url : urlsOf(server.value(QStringLiteral("urls")))) {
            const auto parts = splitIceUrl(url);
            if (!parts)
                continue;
            if (parts->scheme == QLatin1String("stun")) {
                if (out.stunServer.isEmpty())
                    out.stunServer = QStringLiteral("stun://") + parts->hostPort;
            } else if (parts->scheme == QLatin1String("turn") || parts->scheme == QLatin1String("turns")) {
                QString uri = parts->scheme + QStringLiteral("://")
                              + QString::fromLatin1(QUrl::toPercentEncoding(user)) + QLatin1Char(':')
                              + QString::fromLatin1(QUrl::toPercentEncoding(credential)) + QLatin1Char('@') + parts->hostPort;
                if (!parts->query.isEmpty())
                    uri += QLatin1Char('?') + parts->query;
                out.turnServers.append(uri);
            }
        }
    }
    return out;
}

} // namespace nolu::plugins::webrtc
