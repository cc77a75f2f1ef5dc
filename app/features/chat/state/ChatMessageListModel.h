#pragma once

// The messages of a chat as a list model for the message view, diffed by
// message id (KeyedListModel) so the view keeps its place while messages
// arrive, load or change.

#include "core/ui/models/KeyedListModel.h"
#include "features/chat/models/MessageModel.h"

#include <QQmlEngine>

namespace nolu {

class ChatMessageListModel : public KeyedListModel<MessageModel> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by a ChatSession")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // More chips than two rows of a bubble hold (see bubbles::layoutChips).
    static constexpr int kChipsOffered = 32;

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
        SenderAvatarRole,
        SendErrorRole,
        ReactionCountRole,
        GapAboveRole, // messages that could not be loaded stand above this one
    };
    Q_ENUM(Role)

    explicit ChatMessageListModel(QObject *parent = nullptr);

    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    // Characters of text the rows hold.
    qsizetype textSize() const;
    const QList<MessageModel> &messages() const { return m_rows; }

    // Brings the rows to `messages` with the fewest row signals it can.
    void setMessages(const QList<MessageModel> &messages);
    void setCurrentUserId(const QString &id);
    // The messages with a gap above them.
    void setGaps(const QStringList &ids);

Q_SIGNALS:
    void countChanged();

protected:
    QString keyOf(const MessageModel &m) const override { return m.id; }
    QVariant roleValue(const MessageModel &m, int role) const override;

private:
    QString m_currentUserId;
    QStringList m_gaps;
    // The list last applied: a state change that kept the same list (a flag,
    // the error, the counter) shares its data and needs no diff.
    QList<MessageModel> m_applied;
};

} // namespace nolu
