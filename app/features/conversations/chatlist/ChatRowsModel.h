#pragma once

// The chat list's rows: the conversation list model's diffing with the values
// a row draws (time text, badge, online mark, saved flag). Rows change only
// when their conversation changes, so an unchanged refresh redraws nothing.

#include "features/conversations/state/ConversationListModel.h"

namespace nolu {

class ChatRowsModel : public ConversationListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from ChatsTabController")
public:
    enum ExtraRole {
        TimeTextRole = OtherUserIdRole + 100,
        BadgeTextRole,
        OnlineRole,
        IsSelfRole,
        PreviewRole,
        HasUnreadRole,
    };

    using ConversationListModel::ConversationListModel;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace nolu
