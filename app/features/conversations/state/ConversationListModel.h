#pragma once

// The conversation list as rows for views. Each new list is applied as the
// removals, moves, insertions and changes that lead from the old one, keyed by
// conversation id, so a view keeps its scroll position and delegates.

#include "features/conversations/models/ConversationModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace nolu {

class ConversationListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from ConversationsNotifier.model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TypeRole,
        DisplayNameRole,
        AvatarRole,
        LastMessageRole,
        LastMessageAtRole,
        UpdatedAtRole,
        UnreadCountRole,
        IsGroupRole,
        IsSavedMessagesRole,
        OtherUserIdRole,
    };
    Q_ENUM(Role)

    explicit ConversationListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ConversationModel> &conversations() const { return m_rows; }
    void setConversations(const QList<ConversationModel> &next);

    // The row's conversation as a map of the role names (for sheets and menus).
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    void countChanged();

private:
    QList<ConversationModel> m_rows;
};

} // namespace nolu
