#pragma once

// The messages of a chat as a list model for the message view. Each new list
// is diffed against the shown one by message id: rows are inserted, removed,
// moved or changed (with the exact roles), never reset, so the view keeps its
// place while messages arrive, load or change.

#include "features/chat/models/MessageModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace nolu {

class ChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by a ChatSession")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TypeRole,
        TextRole,
        MediaIdRole,
        StatusRole,
        CreatedAtRole,
        IsDeletedRole,
        IsEditedRole,
        EditedAtRole,
        IsPendingRole,
        SenderIdRole,
        SenderNameRole,
        IsMineRole,
        ReactionsRole,
        ReplyToRole,
        MediaDurationRole,
    };
    Q_ENUM(Role)

    explicit ChatMessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<MessageModel> &messages() const { return m_rows; }

    // Brings the rows to `messages` with the fewest row signals it can.
    void setMessages(const QList<MessageModel> &messages);
    void setCurrentUserId(const QString &id);

    // The roles whose values differ between two messages of one row.
    QList<int> changedRoles(const MessageModel &a, const MessageModel &b) const;

Q_SIGNALS:
    void countChanged();

private:
    QVariant roleValue(const MessageModel &m, int role) const;
    QList<MessageModel> m_rows;
    QString m_currentUserId;
};

} // namespace nolu
