#pragma once

// The chat list's rows: the conversation list model's diffing with the values
// a row draws (time text, badge, preview, online mark, saved flag). Every
// drawn value is a role of the diff, so a refresh that changes the last
// message, the unread count or the time redraws exactly those; an unchanged
// refresh redraws nothing. One timer for the whole list moves the relative
// times ("now", "5m") as the clock runs.

#include "features/conversations/state/ConversationListModel.h"

#include <QHash>
#include <QTimer>

#include <chrono>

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

    // Relative times are minutes at best; one refresh a minute repaints the
    // list at most once a minute however many labels moved.
    static constexpr std::chrono::milliseconds kTimeTickPeriod{60000};

    explicit ChatRowsModel(QObject *parent = nullptr);
    QHash<int, QByteArray> roleNames() const override;

    void setTimeTickPeriod(std::chrono::milliseconds period) { m_timeTick.setInterval(period); }
    bool timeTicking() const { return m_timeTick.isActive(); }
    // Announces the rows whose relative time reads differently now.
    void refreshTimes();

protected:
    QVariant roleValue(const ConversationModel &c, int role) const override;

private:
    QTimer m_timeTick;
    // The time text each row last showed, by conversation id.
    QHash<QString, QString> m_shownTimes;
};

} // namespace nolu
