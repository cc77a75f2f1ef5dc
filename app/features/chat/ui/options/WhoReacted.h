#pragma once

// The who-reacted sheet of one message: its rows as they were when the sheet
// opened (later reaction changes do not reach it) and the emoji filter.

#include "features/chat/models/ReactionItem.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <optional>

namespace nolu {

class ChatProviderFamily;

struct ReactionRow {
    QString userId;
    QString name;
    std::optional<QString> avatar;
    QString emoji;
    bool isOwn = false;

    bool operator==(const ReactionRow &) const = default;
};

class WhoReacted : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY conversationIdChanged)
    Q_PROPERTY(QString filter READ filter NOTIFY changed)
    // Of the rows passing the filter: {userId, name, avatar, emoji, isOwn}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // "All <n>" first (emoji ""), then one per reaction: {emoji, label, selected}.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)

public:
    explicit WhoReacted(QObject *parent = nullptr);
    // Tests give their own family.
    explicit WhoReacted(ChatProviderFamily &family, QObject *parent = nullptr);

    // One row per user when the reaction lists its users, else one per user id
    // ("You" for `currentUserId`, else "User").
    static QList<ReactionRow> buildRows(const QList<ReactionItem> &reactions, const QString &currentUserId);

    QString conversationId() const { return m_conversationId; }
    void setConversationId(const QString &id);
    QString filter() const { return m_filter; }
    QVariantList rows() const;
    QVariantList chips() const;
    QList<ReactionRow> visibleRows() const;

    // Takes the message's reactions as they are now, filtered to `emoji`.
    void show(const QList<ReactionItem> &reactions, const QString &emoji);
    // The message of the conversation; false when the chat does not hold it.
    Q_INVOKABLE bool showMessage(const QString &messageId, const QString &emoji);
    // "All" sets no filter; a reaction's chip sets its emoji, or clears it when set.
    Q_INVOKABLE void tapChip(const QString &emoji);

Q_SIGNALS:
    void conversationIdChanged();
    void changed();

private:
    ChatProviderFamily *m_family;
    QString m_conversationId;
    QList<ReactionItem> m_reactions;
    QList<ReactionRow> m_rows;
    QString m_filter;
};

} // namespace nolu
