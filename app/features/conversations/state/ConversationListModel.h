#pragma once

// The conversation list as rows for views, diffed by conversation id
// (KeyedListModel) so a view keeps its scroll position and delegates.

#include "core/ui/models/KeyedListModel.h"
#include "features/conversations/models/ConversationModel.h"

#include <QQmlEngine>

namespace nolu {

class ConversationListModel : public KeyedListModel<ConversationModel> {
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

    QHash<int, QByteArray> roleNames() const override;

    const QList<ConversationModel> &conversations() const { return m_rows; }
    void setConversations(const QList<ConversationModel> &next);

    // The row's conversation as a map of the role names (for sheets and menus).
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    void countChanged();

protected:
    QString keyOf(const ConversationModel &c) const override { return c.id; }
    QVariant roleValue(const ConversationModel &c, int role) const override;
};

} // namespace nolu
