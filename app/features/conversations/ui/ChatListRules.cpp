#include "features/conversations/ui/ChatListRules.h"

#include "core/utils/Timestamp.h"

#include <cmath>

namespace nolu {

ChatListView ChatListRules::build(const QList<ConversationModel> &all, const Predicate &isLocked,
                                  const Predicate &isArchived, const QString &typed)
{
    ChatListView view;
    const QString query = normalizedQuery(typed);
    QList<ConversationModel> ordinary;
    for (const ConversationModel &c : all) {
        // A locked chat shows nowhere here, the archived sheet included.
        if (isLocked(c.id))
            continue;
        const bool archived = isArchived(c.id);
        if (archived)
            view.archived.append(c);
        if (archived || c.displayName() == QLatin1String("Unknown"))
            continue;
        if (c.isSelf()) {
            if (!view.saved)
                view.saved = c;
            continue; // later ones are dropped
        }
        ordinary.append(c);
    }

    QList<ConversationModel> sequence;
    if (view.saved)
        sequence.append(*view.saved);
    sequence.append(ordinary);
    if (query.isEmpty()) {
        view.rows = sequence;
    } else {
        for (const ConversationModel &c : sequence) {
            if (c.displayName().toLower().contains(query) || c.lastMessage.value_or(QString()).toLower().contains(query))
                view.rows.append(c);
        }
    }

    if (all.isEmpty()) {
        view.body = ChatListView::Body::EmptyChats;
        return view;
    }
    view.showSavedTile = query.isEmpty() && !view.saved;
    view.showArchivedRow = query.isEmpty() && !view.archived.isEmpty();
    if (!view.rows.isEmpty() || view.showSavedTile || view.showArchivedRow) {
        view.body = ChatListView::Body::List;
        view.showNoRowsLine = view.rows.isEmpty();
    } else {
        view.body = ChatListView::Body::NoResults;
    }
    return view;
}

QString ChatListRules::noResultsText(const QString &query)
{
    return query.isEmpty() ? QStringLiteral("No chats yet")
                           : QStringLiteral("No results for \"%1\"").arg(query);
}

QString ChatListRules::formatTime(const QString &text, const QDateTime &now)
{
    QString iso = text;
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    auto parsed = Timestamp::parse(iso);
    if (!parsed)
        return {};
    QDateTime at = *parsed;
    if (!text.contains(QLatin1Char('+')) && !text.contains(QLatin1Char('Z')))
        at = QDateTime(at.date(), QTime(at.time().hour(), at.time().minute(), at.time().second()), Qt::UTC);
    // A clock a little fast reads as "now" or minutes; a time days ahead (a
    // wrong clock) is no age: it shows as its date.
    if (now.msecsTo(at) > 24LL * 3600 * 1000) {
        const QDate day = at.toLocalTime().date();
        return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
    }
    const double s = std::abs(double(at.msecsTo(now))) / 1000.0;
    const double m = s / 60, h = m / 60, d = h / 24;
    const auto n = [](double x) { return QString::number(qint64(std::round(x))); };
    if (s < 45)
        return QStringLiteral("now");
    if (s < 90)
        return QStringLiteral("1m");
    if (m < 45)
        return n(m) + QLatin1Char('m');
    if (m < 90)
        return QStringLiteral("~1h");
    if (h < 24)
        return n(h) + QLatin1Char('h');
    if (h < 48)
        return QStringLiteral("~1d");
    if (d < 30)
        return n(d) + QLatin1Char('d');
    if (d < 60)
        return QStringLiteral("~1mo");
    if (d < 365)
        return n(d / 30) + QStringLiteral("mo");
    if (d / 365 < 2)
        return QStringLiteral("~1y");
    return n(d / 365) + QLatin1Char('y');
}

QString ChatListRules::rowTime(const ConversationModel &c, const QDateTime &now)
{
    if (c.lastMessageAt)
        return formatTime(*c.lastMessageAt, now);
    if (c.updatedAt)
        return formatTime(*c.updatedAt, now);
    return {};
}

QString ChatListRules::badgeText(qint64 unread)
{
    if (unread < 1)
        return {};
    return unread >= 100 ? QStringLiteral("99+") : QString::number(unread);
}

QString ChatListRules::stripErrorPrefix(const QString &message)
{
    const int at = message.indexOf(QStringLiteral(": "));
    return at < 0 ? message : message.mid(at + 2);
}

QString ChatListRules::loadErrorMessage(const std::optional<QString> &apiUserMessage)
{
    return apiUserMessage ? *apiUserMessage : QStringLiteral("Failed to load chats. Please try again.");
}

QString ChatListRules::passcodeProblem(const QString &passcode)
{
    if (ChatLockService::passcodeLengthAllowed(passcode))
        return {};
    if (passcode.size() < kPasscodeMin)
        return QStringLiteral("Passcode must be at least 4 characters");
    if (passcode.size() > kPasscodeMax)
        return QStringLiteral("Passcode must be at most 8 characters");
    return {};
}

QString ChatListRules::unlockReason(const QString &name)
{
    return QStringLiteral("Unlock \"%1\" to open chat").arg(name);
}

QString ChatListRules::deleteQuestion(const QString &name)
{
    return QStringLiteral("Are you sure you want to delete this chat with \"%1\"? Messages will be removed.").arg(name);
}

QString ChatListRules::deletedNotice(const QString &name)
{
    return QStringLiteral("Chat \"%1\" deleted").arg(name);
}

bool ChatListRules::isOnline(const ConversationModel &c)
{
    return c.otherUser && c.otherUser->isOnline && !c.isSelf();
}

} // namespace nolu
