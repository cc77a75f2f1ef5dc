#include "features/chat/state/ChatPageJoin.h"

#include "core/utils/Timestamp.h"
#include "features/chat/data/MessageRepository.h"
#include "features/chat/state/ChatMessageRules.h"

#include <QLoggingCategory>

namespace nolu::chatjoin {

using namespace chatrules;

namespace {
Q_LOGGING_CATEGORY(lcJoin, "nolu.chat.join")

// The messages above `seamId` in `messages` (sorted), or all when it is not there.
QList<MessageModel> above(const QList<MessageModel> &messages, const QString &seamId)
{
    QList<MessageModel> out;
    for (const auto &m : messages) {
        if (m.id == seamId)
            break;
        out << m;
    }
    return out;
}

QString oldestId(const QList<MessageModel> &page)
{
    const QList<MessageModel> sorted = sortedAsc(page);
    return sorted.isEmpty() ? QString() : sorted.first().id;
}

// The gaps still standing: those above a message of `messages`, once each.
QStringList standing(const QStringList &gaps, const QList<MessageModel> &messages)
{
    QSet<QString> ids;
    for (const auto &m : messages)
        ids.insert(m.id);
    QStringList out;
    for (const QString &id : gaps)
        if (ids.contains(id) && !out.contains(id))
            out << id;
    return out;
}

// A gap above `seamId` when a message from the service stands above it.
QStringList withGapAbove(QStringList gaps, const QList<MessageModel> &messages, const QString &seamId)
{
    if (seamId.isEmpty() || gaps.contains(seamId))
        return gaps;
    for (const auto &m : above(messages, seamId)) {
        if (!isUnsent(m)) {
            gaps << seamId;
            break;
        }
    }
    return gaps;
}
} // namespace

QCoro::Task<Join> joinNewest(PageReader read, HeldSource held, QList<MessageModel> newest)
{
    Join out;
    out.page = std::move(newest);
    std::optional<HeldList> now = held();
    if (!now) {
        out.gone = true;
        co_return out;
    }
    out.joined = pageJoins(now->messages, out.page);
    out.more = out.page.size() >= kHasMoreThreshold;
    // A hole between the newest page and the list would never fill by
    // scrolling, and a read report would cover it.
    for (int back = 0; !out.joined && back < kJoinPages; ++back) {
        QList<MessageModel> older;
        try {
            older = co_await read(oldestId(out.page));
        } catch (const std::exception &e) {
            qCDebug(lcJoin) << "older page not joined:" << e.what();
            out.failed = true;
        } catch (...) {
            out.failed = true;
        }
        now = held();
        if (!now) {
            out.gone = true;
            co_return out;
        }
        if (out.failed)
            break;
        if (older.size() < MessageRepository::kPageSize) {
            out.joined = true; // back to the conversation's first message
            out.more = older.size() >= kHasMoreThreshold;
        } else if (pageJoins(now->messages, older)) {
            out.joined = true;
            out.more = now->hasMore;
        }
        out.page = withOlderPage(out.page, std::move(older));
    }
    if (!out.joined)
        out.more = now->hasMore; // the held rows still stand at the top
    co_return out;
}

QCoro::Task<Join> fillGap(PageReader read, HeldSource held, QString seamId)
{
    Join out;
    out.joined = false;
    QString before = seamId;
    for (int back = 0; back < kJoinPages; ++back) {
        QList<MessageModel> older;
        try {
            older = co_await read(before);
        } catch (const std::exception &e) {
            qCDebug(lcJoin) << "gap not filled:" << e.what();
            out.failed = true;
        } catch (...) {
            out.failed = true;
        }
        const std::optional<HeldList> now = held();
        if (!now) {
            out.gone = true;
            co_return out;
        }
        if (out.failed)
            break;
        out.joined = older.size() < MessageRepository::kPageSize || pageJoins(above(now->messages, seamId), older);
        before = oldestId(older);
        out.page = withOlderPage(out.page, std::move(older));
        if (out.joined || before.isEmpty())
            break;
    }
    co_return out;
}

Merged withNewest(const QList<MessageModel> &held, const QStringList &gaps, const Join &join,
                  const QSet<QString> &changing)
{
    Merged out;
    out.messages = withoutStrayUntimed(mergedWithPage(held, join.page, changing), join.page);
    out.gaps = standing(gaps, out.messages);
    if (!join.joined)
        out.gaps = withGapAbove(out.gaps, out.messages, oldestId(join.page));
    return out;
}

Merged withFilledGap(const QList<MessageModel> &held, const QStringList &gaps, const QString &seamId, const Join &fill,
                     const QSet<QString> &changing)
{
    Merged out;
    if (fill.page.isEmpty()) {
        out.messages = held;
        out.gaps = standing(gaps, held);
        return out;
    }
    out.messages = mergedWithPage(held, fill.page, changing);
    QStringList rest = gaps;
    rest.removeAll(seamId);
    out.gaps = standing(rest, out.messages);
    if (!fill.joined)
        out.gaps = withGapAbove(out.gaps, out.messages, oldestId(fill.page));
    return out;
}

QList<MessageModel> withoutStrayUntimed(QList<MessageModel> list, const QList<MessageModel> &page)
{
    QSet<QString> held;
    for (const auto &m : page)
        held.insert(m.id);
    list.removeIf([&](const MessageModel &m) {
        return !isUnsent(m) && !held.contains(m.id) && !(m.createdAt && Timestamp::parseMs(*m.createdAt));
    });
    return list;
}

bool replacesEveryRow(const QList<MessageModel> &shown, const QList<MessageModel> &now)
{
    QSet<QString> left;
    for (const auto &m : now)
        left.insert(m.id);
    bool any = false;
    for (const auto &m : shown) {
        if (isUnsent(m))
            continue;
        if (left.contains(m.id))
            return false;
        any = true;
    }
    return any;
}

} // namespace nolu::chatjoin
