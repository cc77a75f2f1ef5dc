/*
 * Turns shared content into a QVariantMap and back, keeping an absent text or MIME type distinct
 * from an empty one.
 */
#include "core/services/share/SharedContent.h"

namespace nolu {

namespace {
std::optional<QString> optionalText(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}
} // namespace

SharedContent SharedContent::fromMap(const QVariantMap &map)
{
    SharedContent c;
    // Without a usable "type" the struct's default, "text", stays.
    if (auto type = optionalText(map, QStringLiteral("type")))
        c.type = *type;
    c.text = optionalText(map, QStringLiteral("text"));
    const QVariant paths = map.value(QStringLiteral("paths"));
    if (paths.isValid() && !paths.isNull()) {
        for (const QVariant &p : paths.toList())
            c.paths.append(p.toString());
    }
    c.mimeType = optionalText(map, QStringLiteral("mimeType"));
    return c;
}

QVariantMap SharedContent::toMap() const
{
    QVariantMap m;
    m.insert(QStringLiteral("type"), type);
    // An absent value still gets its key, holding an invalid QVariant; fromMap() reads that back
    // as nullopt, while an empty string comes back as a value.
    m.insert(QStringLiteral("text"), text ? QVariant(*text) : QVariant());
    m.insert(QStringLiteral("paths"), paths);
    m.insert(QStringLiteral("mimeType"), mimeType ? QVariant(*mimeType) : QVariant());
    return m;
}

} // namespace nolu
