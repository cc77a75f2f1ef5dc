/*
 * Makes a peer's file name usable in three steps whose order matters: replace forbidden
 * characters, swap an empty or dots-only result for the fallback, then prefix device names.
 */
#include "core/utils/FileNameSanitizer.h"

#include <QRegularExpression>

namespace nolu {

namespace {
bool forbidden(QChar c)
{
    static const QString kForbidden = QStringLiteral("\\/:*?\"<>|");
    return kForbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F
           || c.category() == QChar::Other_Control;
}

bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression kReserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot counts: "com1.tar.gz" has the stem "com1" and becomes
    // "_com1.tar.gz".
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed();
    return kReserved.match(stem).hasMatch();
}
} // namespace

QString FileNameSanitizer::sanitize(const QString &name, const QString &fallbackPrefix, qint64 nowMs)
{
    QString out = name.trimmed();
    for (QChar &c : out) {
        if (forbidden(c))
            c = QLatin1Char('_');
    }
    // The pattern also matches an empty string, so blank names take the fallback too.
    static const QRegularExpression kOnlyDots(QStringLiteral("^\\.*$"));
    if (kOnlyDots.match(out).hasMatch())
        return fallbackPrefix + QString::number(nowMs);
    if (isReservedDeviceName(out))
        out.prepend(QLatin1Char('_'));
    return out;
}

} // namespace nolu
