#include "features/chat/ui/EmojiPanelController.h"

#include "core/async/Async.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/EmojiPickerPlugin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace nolu {

namespace {
QString iconOf(const QString &category)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("Smileys & Emotion"), QStringLiteral("emoji_emotions")},
        {QStringLiteral("People & Body"), QStringLiteral("emoji_people")},
        {QStringLiteral("Animals & Nature"), QStringLiteral("emoji_nature")},
        {QStringLiteral("Food & Drink"), QStringLiteral("emoji_food_beverage")},
        {QStringLiteral("Travel & Places"), QStringLiteral("emoji_transportation")},
        {QStringLiteral("Activities"), QStringLiteral("emoji_events")},
        {QStringLiteral("Objects"), QStringLiteral("emoji_objects")},
        {QStringLiteral("Symbols"), QStringLiteral("emoji_symbols")},
        {QStringLiteral("Flags"), QStringLiteral("emoji_flags")},
    };
    return icons.value(category, QStringLiteral("emoji_symbols"));
}
} // namespace

EmojiPanelController::EmojiPanelController(QObject *parent) : EmojiPanelController(&settingsAccessProvider(), parent) {}

EmojiPanelController::EmojiPanelController(SettingsAccess *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    loadTable();
    async::spawn(loadRecents(), "EmojiPanel.recents");
}

void EmojiPanelController::loadTable()
{
    auto *plugin = engine::PluginRegistry::instance().get<engine::EmojiPickerPlugin>(
        QString::fromLatin1(engine::EmojiPickerPlugin::kRegistrationName));
    if (!plugin)
        return; // no plug-in: only the recents tab
    for (const auto &c : plugin->categories()) {
        Category category{c.name, iconOf(c.name), {}, {}};
        for (const auto &e : c.emoji) {
            category.emoji << e.emoji;
            category.names << e.name;
        }
        m_categories << category;
    }
}

QCoro::Task<> EmojiPanelController::loadRecents()
{
    QPointer<EmojiPanelController> self(this);
    if (!m_settings)
        co_return;
    std::optional<QString> stored;
    try {
        stored = co_await m_settings->getString(kRecentsKey);
    } catch (...) {
        co_return;
    }
    if (!self || !stored)
        co_return;
    QStringList list;
    for (const auto &v : QJsonDocument::fromJson(stored->toUtf8()).array())
        if (v.isString() && !v.toString().isEmpty() && !list.contains(v.toString()))
            list << v.toString();
    // Picks made before the stored list arrived stay in front.
    for (const QString &e : std::as_const(list))
        if (!m_recents.contains(e) && m_recents.size() < kMaxRecents)
            m_recents << e;
    Q_EMIT viewChanged();
}

QVariantList EmojiPanelController::categories() const
{
    QVariantList out;
    out << QVariantMap{{QStringLiteral("name"), QStringLiteral("Recents")}, {QStringLiteral("icon"), QStringLiteral("access_time")}};
    for (const auto &c : m_categories)
        out << QVariantMap{{QStringLiteral("name"), c.name}, {QStringLiteral("icon"), c.icon}};
    return out;
}

void EmojiPanelController::setCurrentIndex(int index)
{
    index = qBound(0, index, int(m_categories.size()));
    if (index == m_index)
        return;
    m_index = index;
    Q_EMIT viewChanged();
}

void EmojiPanelController::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT viewChanged();
}

QStringList EmojiPanelController::emoji() const
{
    const QString q = m_query.trimmed().toLower();
    if (!q.isEmpty()) {
        QStringList found;
        for (const auto &c : m_categories)
            for (qsizetype i = 0; i < c.emoji.size(); ++i)
                if (c.names[i].contains(q))
                    found << c.emoji[i];
        return found;
    }
    if (m_index == 0)
        return m_recents;
    return m_categories[m_index - 1].emoji;
}

void EmojiPanelController::picked(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    m_recents.removeAll(emoji);
    m_recents.prepend(emoji);
    while (m_recents.size() > kMaxRecents)
        m_recents.removeLast();
    Q_EMIT viewChanged();
    if (!m_settings)
        return;
    const QString text = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(m_recents)).toJson(QJsonDocument::Compact));
    async::spawn(m_settings->setString(kRecentsKey, text), "EmojiPanel.recents");
}

} // namespace nolu
