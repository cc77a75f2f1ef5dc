#pragma once

// The who-reacted sheet of one message: its rows as they were when the sheet
// opened (later reaction changes do not reach it) and the emoji filter.

#include "features/chat/models/ReactionItem.h"

#include <QAbstractListModel>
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

// The rows passing the filter, for a list that makes only the rows in sight:
// roles userId, name, avatar, emoji, isOwn.
class ReactionRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        NameRole,
        AvatarRole,
        EmojiRole,
        IsOwnRole
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setRows(QList<ReactionRow> rows);
    const QList<ReactionRow> &rows() const { return m_rows; }

private:
    QList<ReactionRow> m_rows;
};

class WhoReacted : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY conversationIdChanged)
    Q_PROPERTY(QString filter READ filter NOTIFY changed)
    // The rows passing the filter, and how many they are.
    Q_PROPERTY(QAbstractItemModel *rowModel READ rowModel CONSTANT)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY changed)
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
    QAbstractItemModel *rowModel() { return &m_model; }
    int rowCount() const { return m_model.rowCount(); }
    // Of the rows passing the filter: {userId, name, avatar, emoji, isOwn}.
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
    int m_rowsOmitted = 0; // listed users the message does not hold
    QString m_filter;
    ReactionRowsModel m_model;
};

} // namespace nolu
