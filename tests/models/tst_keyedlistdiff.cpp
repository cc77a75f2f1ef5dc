/*
 * Loads a list model with one set of keyed rows, replaces it with another, and checks that the
 * signals sent in between describe the change exactly and in few steps. Short text specs give the
 * start, the end and the expected signal counts, and the same cases run against the message list
 * and the conversation list. Mirror copies the rows after the first load and then follows the
 * signals alone, so it has to be made between the two loads. At the end the copy, the model and
 * the expected words must agree.
 */
#include "features/chat/state/ChatMessageListModel.h"
#include "features/conversations/state/ConversationListModel.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace nolu;

namespace {
// "a b:x c" -> rows a, b, c, where b shows the text "x".
QList<MessageModel> messages(const QString &spec)
{
    QList<MessageModel> out;
    for (const QString &word : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        MessageModel m;
        m.id = word.section(QLatin1Char(':'), 0, 0);
        // The text is everything after the first colon, so "a:x:y" gives id a and text "x:y". A
        // word without a colon shows its own id, so a replaced id also shows as a changed text.
        m.text = word.contains(QLatin1Char(':')) ? word.section(QLatin1Char(':'), 1) : m.id;
        m.status = QStringLiteral("sent");
        out << m;
    }
    return out;
}

// Takes the same spec as messages(), with the text going to lastMessage, the field the test reads
// back through LastMessageRole.
QList<ConversationModel> conversations(const QString &spec)
{
    QList<ConversationModel> out;
    for (const QString &word : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ConversationModel c;
        c.id = word.section(QLatin1Char(':'), 0, 0);
        c.type = QStringLiteral("group");
        c.lastMessage = word.contains(QLatin1Char(':')) ? word.section(QLatin1Char(':'), 1) : c.id;
        out << c;
    }
    return out;
}

// The rows rebuilt from the model's signals alone, as "id:text" words: if the
// signals do not describe the change exactly, the copy drifts from the model.
class Mirror : public QObject {
public:
    Mirror(QAbstractItemModel &model, int idRole, int textRole) : m_model(model), m_id(idRole), m_text(textRole)
    {
        // The copy starts from the rows the model holds now; from here on only the signal handlers
        // below touch it.
        rows = modelRows();
        // The model already holds the new rows when this signal comes. Going up from first puts
        // each one at its final index, since the rows before it are in place by then.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                rows.insert(row, read(row));
            ++inserts;
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
            rows.remove(first, last - first + 1);
            ++removes;
        });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int start, int end, const QModelIndex &, int destination) {
                    // The moved texts come from the copy, not from the model, so a text changed
                    // along with the move still needs its own dataChanged to show up here.
                    const QStringList moved = rows.mid(start, end - start + 1);
                    rows.remove(start, end - start + 1);
                    // Qt counts the destination before the moved rows are taken out, so a move
                    // downwards has to subtract them. Moving row 0 of "a b c" to destination 3
                    // leaves "b c", and 3 - 1 = 2 puts a at the end.
                    const int at = destination > start ? destination - int(moved.size()) : destination;
                    for (int i = 0; i < moved.size(); ++i)
                        rows.insert(at + i, moved.at(i));
                    ++moves;
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    // A failure here returns from this lambda only: the test is marked failed, but
                    // the rows are not read again and the change is not counted.
                    QVERIFY(!roles.isEmpty()); // the roles are named, never "everything"
                    for (int row = from.row(); row <= to.row(); ++row)
                        rows[row] = read(row);
                    ++changes;
                });
        // A reset is counted but does not refresh the copy, because a keyed diff is expected to
        // get by without one.
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { ++resets; });
    }
    // Reads the rows straight from the model, as the truth that the followed copy is compared
    // with.
    QStringList modelRows() const
    {
        QStringList out;
        for (int row = 0; row < m_model.rowCount(); ++row)
            out << read(row);
        return out;
    }

    QStringList rows;
    // These count signals, not rows: three rows inserted as one range add 1 to inserts.
    int inserts = 0, removes = 0, moves = 0, changes = 0, resets = 0;

private:
    QString read(int row) const
    {
        const QModelIndex at = m_model.index(row, 0);
        return m_model.data(at, m_id).toString() + QLatin1Char(':') + m_model.data(at, m_text).toString();
    }
    QAbstractItemModel &m_model;
    int m_id, m_text;
};

// Writes a spec in the form Mirror reads, so "a b:x" becomes "a:a" and "b:x".
QStringList words(const QString &spec)
{
    QStringList out;
    for (const QString &word : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << (word.contains(QLatin1Char(':')) ? word : word + QLatin1Char(':') + word);
    return out;
}

// Rows "id:text" with only the first of each id.
QStringList firstOfEachId(const QStringList &rows)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &row : rows)
        if (!seen.contains(row.section(QLatin1Char(':'), 0, 0))) {
            seen.insert(row.section(QLatin1Char(':'), 0, 0));
            out << row;
        }
    return out;
}
} // namespace

// The one keyed diff behind the message list and the conversation list.
class TestKeyedListDiff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void diffs_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Expected signal counts; -1 = not checked.
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("changes");
        struct Case {
            const char *name, *from, *to;
            int inserts, removes, moves, changes;
        };
        // The counts are inserts, removes, moves and changes, in signals. An id replaced at its
        // place counts as a change, not as a remove and an insert: from "a temp_1" to "a s1" one
        // dataChanged is enough. In "mixed", x and y take the places of a and c, which makes two
        // changes, while the number of moves is left open.
        const Case cases[] = {
            {"first load", "", "a b c", 1, 0, 0, 0},
            {"nothing changed", "a b", "a b", 0, 0, 0, 0},
            {"one at the end", "a b", "a b c", 1, 0, 0, 0},
            {"an older page before", "c d", "a b c d", 1, 0, 0, 0},
            {"new on top", "a b", "n a b", 1, 0, 0, 0},
            {"one comes to the top", "a b c d", "c a b d", 0, 0, 1, 0},
            {"top one sinks", "a b c", "b c a", 0, 0, -1, 0},
            {"a reorder", "a b c", "a c b", 0, 0, 1, 0},
            {"reversed", "a b c d e", "e d c b a", 0, 0, -1, 0},
            {"text changes in place", "a:x b:y", "a:x b:z", 0, 0, 0, 1},
            {"moves and changes", "a:x b:y c:z", "c:new a:x b:y", 0, 0, 1, 1},
            {"a pending row replaced by its copy", "a temp_1", "a s1", 0, 0, 0, 1},
            {"one removed", "a b c", "a c", 0, 1, 0, 0},
            {"pending dropped", "a s1 temp_1", "a s1", 0, 1, 0, 0},
            {"emptied", "a b c", "", 0, 1, 0, 0},
            {"mixed", "a b c d", "x d b y", 0, 0, -1, 2},
        };
        for (const char *model : {"messages", "conversations"})
            for (const Case &c : cases)
                QTest::addRow("%s: %s", model, c.name)
                    << model << c.from << c.to << c.inserts << c.removes << c.moves << c.changes;
        // The conversation list shows an answer as it came; the message list
        // keeps one row per id, its first copy.
        QTest::addRow("conversations: repeated id in the answer")
            << "conversations"
            << "a b"
            << "a b a" << 1 << 0 << 0 << 0;
        // Three rows become two, so a row must go and the rest may be reordered. Which of the two
        // a rows stays is left open, hence -1 for removes and moves.
        QTest::addRow("conversations: repeated id goes") << "conversations"
                                                         << "a b a"
                                                         << "b a" << 0 << -1 << -1 << 0;
        QTest::addRow("messages: repeated id in the answer") << "messages"
                                                             << "a b"
                                                             << "a b a" << 0 << 0 << 0 << 0;
        // The message list already dropped the second a on the first load, so it goes from "a b"
        // to "b a": one row changes places and none is lost.
        QTest::addRow("messages: repeated id goes") << "messages"
                                                    << "a b a"
                                                    << "b a" << 0 << 0 << 1 << 0;
    }
    void diffs()
    {
        QFETCH(QString, model);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, inserts);
        QFETCH(int, removes);
        QFETCH(int, moves);
        QFETCH(int, changes);
        std::unique_ptr<QAbstractListModel> list;
        std::function<void(const QString &)> set;
        int idRole = 0, textRole = 0;
        if (model == QLatin1String("messages")) {
            // The unique_ptr owns the model, while the set lambda keeps the typed pointer, since
            // the base class has no setMessages. Both live until the end of the test.
            auto *m = new ChatMessageListModel;
            list.reset(m);
            set = [m](const QString &spec) { m->setMessages(messages(spec)); };
            idRole = ChatMessageListModel::IdRole;
            textRole = ChatMessageListModel::TextRole;
        } else {
            auto *m = new ConversationListModel;
            list.reset(m);
            set = [m](const QString &spec) { m->setConversations(conversations(spec)); };
            idRole = ConversationListModel::IdRole;
            textRole = ConversationListModel::LastMessageRole;
        }
        // Attached before the first load, so Qt's own consistency checks cover that load as well
        // as the change.
        QAbstractItemModelTester tester(list.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        set(from);
        Mirror mirror(*list, idRole, textRole);
        // The spy names the signal as text because list is held as a QAbstractListModel, which
        // does not declare countChanged.
        QSignalSpy counts(list.get(), SIGNAL(countChanged()));
        set(to);
        const QStringList shown = model == QLatin1String("messages") ? firstOfEachId(words(to)) : words(to);
        QCOMPARE(mirror.modelRows(), shown);
        // This is the check of the signals themselves: the rows compared here were built from
        // them, not read back at the end.
        QCOMPARE(mirror.rows, shown);
        QCOMPARE(mirror.resets, 0);
        const auto check = [](int got, int expected) { return expected < 0 || got == expected; };
        if (model == QLatin1String("messages") && moves != 0) {
            // The message list is read through a proxy: a row that changes
            // places leaves and comes in again, at most once per row moved.
            QCOMPARE(mirror.moves, 0);
            // Equal numbers of inserts and removes show that rows only changed places. With a
            // known count, each move may cost one such pair; with -1 at least one row must stay
            // put, so the five rows of "reversed" allow at most four inserts. Changes are not
            // checked in this branch.
            QCOMPARE(mirror.inserts, mirror.removes);
            if (moves > 0)
                QVERIFY2(mirror.inserts <= moves, qPrintable(QString::number(mirror.inserts)));
            else
                QVERIFY2(mirror.inserts < int(shown.size()), qPrintable(QString::number(mirror.inserts)));
        } else {
            QVERIFY2(check(mirror.inserts, inserts), qPrintable(QString::number(mirror.inserts)));
            QVERIFY2(check(mirror.removes, removes), qPrintable(QString::number(mirror.removes)));
            QVERIFY2(check(mirror.moves, moves), qPrintable(QString::number(mirror.moves)));
            QVERIFY2(check(mirror.changes, changes), qPrintable(QString::number(mirror.changes)));
        }
        const QStringList before = model == QLatin1String("messages") ? firstOfEachId(words(from)) : words(from);
        // countChanged must come once when the number of shown rows differs and stay silent
        // otherwise. From "a b a" to "b a" the conversation list goes from 3 to 2 and signals,
        // while the message list stays at 2 and does not.
        QCOMPARE(counts.count(), before.size() == shown.size() ? 0 : 1);
        QCOMPARE(list->property("count").toInt(), shown.size());
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestKeyedListDiff)
#include "tst_keyedlistdiff.moc"
