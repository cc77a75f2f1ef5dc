/*
 * Checks that the chat list model turns new lists into row signals a view can follow. The tests
 * hand whole lists to setMessages; a copy kept up by the model's signals alone is compared with
 * the list handed in, so a missing or misplaced signal shows as a difference. One test stacks the
 * rows model on top and checks that a reorder reaches a row which itself stayed put. Copies and
 * spies must be made after the rows they take as their start, since earlier signals are not
 * replayed.
 */
#include "features/chat/state/ChatMessageListModel.h"
#include "features/chat/ui/MessageRowsModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;

namespace {
// Without a text the id stands in, so msg("a") and msg("a", "a", "read") differ in status alone.
MessageModel msg(const QString &id, const QString &text = {}, const QString &status = QStringLiteral("sent"))
{
    MessageModel m;
    m.id = id;
    m.text = text.isEmpty() ? id : text;
    m.status = status;
    return m;
}

// Rebuilds the rows from the model's signals alone: if the signals are right,
// the copy ends equal to the model.
struct Mirror {
    QStringList ids, texts;
    int inserts = 0, removes = 0, moves = 0, changes = 0, resets = 0;
    QList<QList<int>> changedRoles;

    // The slots hold this object's address but live as long as the model, so a Mirror must not be
    // copied or moved, and the model must send nothing once it is gone.
    explicit Mirror(ChatMessageListModel &model)
    {
        const auto read = [&model](int row, int role) { return model.index(row).data(role).toString(); };
        for (int r = 0; r < model.rowCount(); ++r) {
            ids << read(r, ChatMessageListModel::IdRole);
            texts << read(r, ChatMessageListModel::TextRole);
        }
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [this, read](const QModelIndex &, int first, int last) {
            ++inserts;
            // Rows are read while the signal is handled, so the model must already hold them here;
            // going upwards keeps each insert position within the copy.
            for (int r = first; r <= last; ++r) {
                ids.insert(r, read(r, ChatMessageListModel::IdRole));
                texts.insert(r, read(r, ChatMessageListModel::TextRole));
            }
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, [this](const QModelIndex &, int first, int last) {
            ++removes;
            // The last row is inclusive: first 2 and last 4 take out three rows.
            ids.remove(first, last - first + 1);
            texts.remove(first, last - first + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model,
                         [this](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                             ++moves;
                             // Only single-row moves are followed; on a longer one the check fails
                             // and leaves the slot before the copy changes.
                             QCOMPARE(start, end);
                             // Qt counts the destination before the row is taken out: row 1 moved
                             // to 4 ends at 3, while row 3 moved to 1 ends at 1.
                             const int to = row > start ? row - 1 : row;
                             ids.move(start, to);
                             texts.move(start, to);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this, read](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                             ++changes;
                             changedRoles << roles;
                             for (int r = from.row(); r <= to.row(); ++r) {
                                 // Only named roles are read again, so a change that leaves its
                                 // role out keeps the copy stale. An empty list, which in Qt means
                                 // all roles, copies nothing either.
                                 if (roles.contains(ChatMessageListModel::IdRole))
                                     ids[r] = read(r, ChatMessageListModel::IdRole);
                                 if (roles.contains(ChatMessageListModel::TextRole))
                                     texts[r] = read(r, ChatMessageListModel::TextRole);
                             }
                         });
        // Counted but not read again: a reset also leaves the copy behind.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
    }
    void clearCounts()
    {
        inserts = removes = moves = changes = 0;
        changedRoles.clear();
    }
};

QStringList idsOf(const QList<MessageModel> &l)
{
    QStringList ids;
    for (const auto &m : l)
        ids << m.id;
    return ids;
}
QStringList textsOf(const QList<MessageModel> &l)
{
    QStringList t;
    for (const auto &m : l)
        t << m.text.value_or(QString());
    return t;
}
} // namespace

class TestChatMessageListModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The diffs themselves are in tests/models/tst_keyedlistdiff.cpp, shared
    // with the conversation list.

    void changesNameTheirRoles()
    {
        ChatMessageListModel model;
        model.setMessages({msg("a"), msg("b")});
        Mirror mirror(model);
        model.setMessages({msg("a", "a", "read"), msg("b")});
        // Exactly one signal with one role: the unchanged "b" must raise none.
        QCOMPARE(mirror.changedRoles, (QList<QList<int>>{{ChatMessageListModel::StatusRole}}));
    }

    void randomHistoriesNeverReset()
    {
        ChatMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Mirror mirror(model);
        // The fixed seed draws the same history on each run, so a failure repeats.
        QRandomGenerator random(42);
        QList<MessageModel> current;
        int nextId = 0;
        for (int step = 0; step < 300; ++step) {
            QList<MessageModel> next = current;
            // One to three edits go into a single setMessages, so one diff has to sort out mixed
            // changes.
            const int ops = 1 + random.bounded(3);
            for (int k = 0; k < ops; ++k) {
                switch (random.bounded(6)) {
                case 0: // append
                    next << msg(QStringLiteral("m%1").arg(nextId++));
                    break;
                case 1: { // prepend a page
                    const int n = random.bounded(1, 5);
                    for (int i = 0; i < n; ++i)
                        next.prepend(msg(QStringLiteral("m%1").arg(nextId++)));
                    break;
                }
                // The history starts from an empty list, so the cases that pick a row check for
                // one first.
                case 2: // remove one
                    if (!next.isEmpty())
                        next.removeAt(random.bounded(int(next.size())));
                    break;
                // The copy accepts either answer to this: a removal with an insertion, or a change
                // that names the id role.
                case 3: // replace one in place (a new id)
                    if (!next.isEmpty())
                        next[random.bounded(int(next.size()))] = msg(QStringLiteral("m%1").arg(nextId++));
                    break;
                case 4: // edit one
                    if (!next.isEmpty()) {
                        const int at = random.bounded(int(next.size()));
                        next[at].text = QStringLiteral("edit %1").arg(step);
                    }
                    break;
                // Both draws may pick the same row; then this edit changes nothing.
                case 5: // swap two
                    if (next.size() > 1)
                        next.swapItemsAt(random.bounded(int(next.size())), random.bounded(int(next.size())));
                    break;
                }
            }
            model.setMessages(next);
            QCOMPARE(model.messages(), next);
            QCOMPARE(mirror.ids, idsOf(next));
            QCOMPARE(mirror.texts, textsOf(next));
            current = next;
        }
        QCOMPARE(mirror.resets, 0);
    }

    // Rows that change places (the service's order of equal times settling
    // them) tell the view that what hangs on their neighbours (the date chip,
    // the last row of a run) may have changed.
    void reorderedRowsRedrawTheirNeighbourRoles()
    {
        ChatMessageListModel model;
        MessageRowsModel rows;
        rows.setSourceModel(&model);
        const auto from = [](const QString &id, const QString &sender) {
            MessageModel m = msg(id);
            m.sender = MessageSender{};
            m.sender->id = sender;
            m.createdAt = QStringLiteral("2026-01-05T10:00:00Z");
            return m;
        };
        const MessageModel a = from(QStringLiteral("a"), QStringLiteral("ben")),
                           b = from(QStringLiteral("b"), QStringLiteral("asha")),
                           c = from(QStringLiteral("c"), QStringLiteral("ben"));
        // The senders run ben, asha, ben, so row 0 is a run of its own; in the order a, c, b it is
        // followed by ben again and no longer ends the run.
        model.setMessages({a, b, c});
        QVERIFY(rows.index(0, 0).data(MessageRowsModel::LastOfRunRole).toBool());
        // Made after the first list, so it records the reorder alone.
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        model.setMessages({a, c, b});
        QVERIFY(!rows.index(0, 0).data(MessageRowsModel::LastOfRunRole).toBool());
        bool told = false;
        for (const auto &signal : std::as_const(changed)) {
            const auto roles = signal.at(2).value<QList<int>>();
            // Row 0 counts as told only by a signal that starts there and names the role; the
            // right value above is not enough, as a view asks again only when told.
            told = told
                   || (signal.at(0).toModelIndex().row() == 0 && roles.contains(MessageRowsModel::LastOfRunRole));
        }
        QVERIFY2(told, "row 0 was not told its run ended elsewhere");
    }
};

QTEST_GUILESS_MAIN(TestChatMessageListModel)
#include "tst_chatmessagelistmodel.moc"
