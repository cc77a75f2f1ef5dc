/*
 * Describes the notification switches in one table and keeps their values in memory and in the
 * settings store. Loading fills the memory copy from the store, and the section list for the
 * screen is built from the table and that copy. A change updates memory and signals before it is
 * written.
 */
#include "features/settings/ui/privacy/NotificationSettings.h"

#include "core/storage/SettingsStore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNotifSettings, "nolu.notifsettings")

namespace nolu {

namespace {
struct Row {
    const char *key;
    const char *section;
    const char *title;
    const char *subtitle;
    const char *icon;
};
// Rows of one section must stay adjacent, because sections() opens a new group whenever the name
// changes. The key is also the storage key, so renaming it would lose the saved choice.
constexpr Row kRows[] = {
    {"notif_messages", "Notify me about", "Messages", "Direct messages from contacts", "chat"},
    {"notif_groups", "Notify me about", "Group Messages", "Messages in group chats", "group"},
    {"notif_sound", "Alert style", "Sound", "Play notification sound", "volume_up"},
    {"notif_vibration", "Alert style", "Vibration", "Vibrate on new messages", "vibration"},
    {"notif_preview", "Alert style", "Message Preview", "Show message text in notification", "visibility"},
};
} // namespace

const QStringList &NotificationSettingsController::keys()
{
    // Built once, on the first call, and shared by reference afterwards.
    static const QStringList all = [] {
        QStringList k;
        for (const Row &r : kRows)
            k << QString::fromLatin1(r.key);
        return k;
    }();
    return all;
}

NotificationSettingsController::NotificationSettingsController(QObject *parent) : QObject(parent) {}

QVariantList NotificationSettingsController::sections() const
{
    QVariantList out;
    QString current;
    QVariantList rows;
    // Skipping empty rows keeps the first section change, where nothing is collected yet, from
    // adding an empty group.
    auto flush = [&] {
        if (!rows.isEmpty())
            out << QVariantMap{{QStringLiteral("section"), current}, {QStringLiteral("rows"), rows}};
        rows.clear();
    };
    for (const Row &r : kRows) {
        const QString section = QString::fromLatin1(r.section);
        if (section != current) {
            flush();
            current = section;
        }
        const QString key = QString::fromLatin1(r.key);
        rows << QVariantMap{{QStringLiteral("key"), key},
                            {QStringLiteral("title"), QString::fromLatin1(r.title)},
                            {QStringLiteral("subtitle"), QString::fromLatin1(r.subtitle)},
                            {QStringLiteral("icon"), QString::fromLatin1(r.icon)},
                            {QStringLiteral("value"), value(key)}};
    }
    // The loop closes a group only when the next one starts, so the last needs this call. The
    // present table gives groups of two and three rows.
    flush();
    return out;
}

void NotificationSettingsController::load()
{
    SettingsStore *store = SettingsStore::obtain();
    // A missing store is treated like a missing key: the switch reads as on.
    for (const QString &key : keys())
        m_values.insert(key, store ? store->getBool(key).value_or(true) : true);
    m_loading = false;
    Q_EMIT changed();
}

void NotificationSettingsController::setValue(const QString &key, bool on)
{
    // Unknown keys are dropped, so a mistyped name reaches neither memory nor the store.
    if (!keys().contains(key))
        return;
    m_values.insert(key, on);
    Q_EMIT changed();
    SettingsStore *store = SettingsStore::obtain();
    // A failed write is only logged. The switch keeps its new value until the next load() reads
    // the store again.
    if (!store || !store->setBool(key, on))
        qCWarning(lcNotifSettings) << "notification setting not written:" << key;
}

} // namespace nolu
