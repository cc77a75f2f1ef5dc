#pragma once

// The pure rules of the update check: reading a version document, the
// check's addresses, the installer's address candidates and file name, and
// the texts of bytes, speed and time left.

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace nolu::update {

struct VersionDocument {
    qint64 build = 0;
    QString versionName;
    std::optional<QString> installerUrl;
    QString sha256;
    QString notes = QStringLiteral("Bug fixes and performance improvements.");
    bool forced = false;
};

// None when the document is unusable: not an object, a "data" member of
// another kind than object or null, or a build key holding a non-number.
std::optional<VersionDocument> readVersionDocument(const QJsonValue &document);

// The four document addresses, in the order they are asked. Both hosts are
// origins ("https://host[:port]").
QStringList documentAddresses(const QString &apiOrigin, const QString &versionHost);

// The installer address with white space trimmed; a relative one is put on
// the API origin.
QString absoluteInstallerAddress(const QString &address, const QString &apiOrigin);
// The address, then its copy on the other host when it names one of the two.
QStringList downloadCandidates(const QString &absoluteAddress, const QString &apiOrigin, const QString &versionHost);
// True when the address is on one of the two configured origins (same
// scheme, host and port): the installer is fetched from nowhere else.
bool isTrustedInstallerAddress(const QString &address, const QString &apiOrigin, const QString &versionHost);

// The version name as it may appear in the installer's file name: letters,
// digits, ".", "_" and "-", at most 40, never "..". None otherwise.
std::optional<QString> installerFileName(const QString &versionName);

// The expected digest as verification compares it: trimmed, lower case; none
// unless it is 64 hexadecimal digits.
std::optional<QString> expectedDigest(const QString &digest);

QString fmtBytes(qint64 n);
QString fmtSpeed(qint64 bytesPerSecond);
// Empty when there is no remaining time (no speed or no total).
QString fmtEta(qint64 received, qint64 total, qint64 speed);
// Whole bytes per second from the whole seconds elapsed; 0 under a second.
qint64 speedOf(qint64 received, qint64 elapsedMs);

} // namespace nolu::update
