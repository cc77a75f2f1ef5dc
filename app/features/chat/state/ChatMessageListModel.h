#pragma once

// The messages of a chat as a list model for the message view. It is told
// what changed (rows inserted, removed, changed, moved: the timeline's own
// changes) and applies just that; a whole list (a chat shown anew) is
// diffed by message id (KeyedListModel). Either way the view keeps its place
// while messages arrive, load or change.

#include "core/ui/models/KeyedListModel.h"
#include "features/chat/models/MessageModel.h"
#include "features/chat/state/ChatTimeline.h"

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
    qsizetype textSize() const { return m_textSize; }
    const QList<MessageModel> &messages() const { return m_rows; }

    // Brings the rows to `messages` with the fewest row signals it can.
    void setMessages(const QList<MessageModel> &messages);
    // The same for a chat's own rows (ChatNotifier::messages(), one per id):
    // an empty model takes them whole, without a copy.
    void setChatRows(const QList<MessageModel> &rows);
    // Applies the timeline's changes, in order; false (and nothing applied
    // past the first that does not fit) when they do not fit these rows.
    bool applyChanges(const QList<TimelineChange> &changes);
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
    qsizetype m_textSize = 0;
};

} // namespace nolu
