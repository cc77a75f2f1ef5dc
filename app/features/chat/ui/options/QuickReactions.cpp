#include "features/chat/ui/options/QuickReactions.h"

#include "core/storage/SettingsStore.h"
#include "core/ui/SnackBarHost.h"

namespace nolu {

QuickReactions::QuickReactions(QObject *parent) : QObject(parent), m_emojis(defaults())
{
    load();
}

QStringList QuickReactions::defaults()
{
    return {QStringLiteral("❤️"), QStringLiteral("👍"), QStringLiteral("😂"),
            QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("🙏")};
}

QStringList QuickReactions::choices()
{
    // "⚡" and "⭐" without a variation selector.
    return {QStringLiteral("❤️"), QStringLiteral("👍"), QStringLiteral("😂"), QStringLiteral("😮"),
            QStringLiteral("😢"), QStringLiteral("🙏"), QStringLiteral("🔥"), QStringLiteral("👏"),
            QStringLiteral("🎉"), QStringLiteral("💯"), QStringLiteral("🚀"), QStringLiteral("👀"),
            QString(QChar(0x26A1)), QStringLiteral("🥳"), QStringLiteral("😍"), QStringLiteral("🤔"),
            QStringLiteral("🤝"), QStringLiteral("💔"), QStringLiteral("👑"), QStringLiteral("✨"),
            QStringLiteral("🎯"), QStringLiteral("💪"), QStringLiteral("🤩"), QStringLiteral("💩"),
            QStringLiteral("😎"), QStringLiteral("🥰"), QStringLiteral("🙌"), QStringLiteral("👌"),
            QString(QChar(0x2B50)), QStringLiteral("🎈")};
}

void QuickReactions::load()
{
    SettingsStore *store = SettingsStore::obtain();
    if (!store)
        return;
    const std::optional<QStringList> stored = store->getStringList(kSettingsKey);
    if (stored && !stored->isEmpty())
        set(*stored);
}

void QuickReactions::save(const QStringList &list)
{
    set(list);
    if (SettingsStore *store = SettingsStore::obtain())
        store->setStringList(kSettingsKey, list); // a failed write keeps the slots on screen only
}

void QuickReactions::set(const QStringList &list)
{
    if (list == m_emojis)
        return;
    m_emojis = list;
    Q_EMIT emojisChanged();
}

QString QuickReactionsEditor::selectionLabel() const
{
    return QStringLiteral("Slot %1 Selected - Choose Emoji:").arg(m_index + 1);
}

void QuickReactionsEditor::begin(const QStringList &current)
{
    m_working = current;
    m_index = 0;
    Q_EMIT changed();
}

void QuickReactionsEditor::selectSlot(int index)
{
    if (index < 0 || index >= m_working.size() || index == m_index)
        return;
    m_index = index;
    Q_EMIT changed();
}

void QuickReactionsEditor::pick(const QString &emoji)
{
    if (m_working.isEmpty())
        return;
    m_working[m_index] = emoji;
    m_index = (m_index + 1) % int(m_working.size());
    Q_EMIT changed();
}

void QuickReactionsEditor::resetDefaults()
{
    m_working = QuickReactions::defaults();
    // A longer stored list may have had a later slot selected.
    m_index = std::min(m_index, int(m_working.size()) - 1);
    Q_EMIT changed();
}

void QuickReactionsEditor::saveTo(QuickReactions *target)
{
    if (target)
        target->save(m_working);
    SnackBarSpec spec;
    spec.message = QStringLiteral("Quick reactions updated!");
    spec.durationMs = 1000;
    snackBarHostProvider().show(spec);
}

} // namespace nolu
