#include "features/conversations/state/ConversationListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;

namespace {
// "id" or "id:text" (the text is the last message, so rows can change in place).
QList<ConversationModel> listOf(const QStringList &spec)
{
    QList<ConversationModel> list;
    for (const QString &item : spec) {
        ConversationModel c;
        c.id = item.section(QLatin1Char(':'), 0, 0);
        c.type = QStringLiteral("group");
        const QString text = item.section(QLatin1Char(':'), 1);
        if (!text.isEmpty())
            c.lastMessage = text;
        list << c;
    }
    return list;
}

// A copy of the rows kept only from the model's change signals: if the
// signals do not describe the change exactly, the copy drifts from the model.
class Mirror : public QObject {
public:
    explicit Mirror(QAbstractItemModel &model) : m_model(model)
    {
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
                    const QStringList moved = rows.mid(start, end - start + 1);
                    rows.remove(start, end - start + 1);
                    const int at = destination > start ? destination - int(moved.size()) : destination;
                    for (int i = 0; i < moved.size(); ++i)
                        rows.insert(at + i, moved.at(i));
                    ++moves;
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                        rows[row] = read(row);
                    changes += bottomRight.row() - topLeft.row() + 1;
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { ++resets; });
    }
    void clearCounts() { inserts = removes = moves = changes = resets = 0; }
    QStringList modelRows() const
    {
        QStringList out;
        for (int row = 0; row < m_model.rowCount(); ++row)
            out << read(row);
        return out;
    }

    QStringList rows;
    int inserts = 0, removes = 0, moves = 0, changes = 0, resets = 0;

private:
    QString read(int row) const
    {
        const QModelIndex at = m_model.index(row, 0);
        const QString id = m_model.data(at, ConversationListModel::IdRole).toString();
        const QString text = m_model.data(at, ConversationListModel::LastMessageRole).toString();
        return text.isEmpty() ? id : id + QLatin1Char(':') + text;
    }
    QAbstractItemModel &m_model;
};
} // namespace

class TestConversationListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void diffs_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // Expected signal counts; -1 = not checked.
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("changes");
        QTest::newRow("first load") << QStringList{} << QStringList{"a", "b", "c"} << 3 << 0 << 0 << 0;
        QTest::newRow("same list") << QStringList{"a", "b"} << QStringList{"a", "b"} << 0 << 0 << 0 << 0;
        QTest::newRow("one comes to the top") << QStringList{"a", "b", "c", "d"} << QStringList{"c", "a", "b", "d"}
                                              << 0 << 0 << 1 << 0;
        QTest::newRow("top one sinks") << QStringList{"a", "b", "c"} << QStringList{"b", "c", "a"} << 0 << 0 << -1 << 0;
        QTest::newRow("new on top") << QStringList{"a", "b"} << QStringList{"n", "a", "b"} << 1 << 0 << 0 << 0;
        QTest::newRow("one removed") << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << 0 << 1 << 0 << 0;
        QTest::newRow("text changes in place") << QStringList{"a:x", "b:y"} << QStringList{"a:x", "b:z"} << 0 << 0 << 0
                                               << 1;
        QTest::newRow("new message moves and changes") << QStringList{"a:x", "b:y", "c:z"}
                                                       << QStringList{"c:new", "a:x", "b:y"} << 0 << 0 << 1 << 1;
        QTest::newRow("reversed") << QStringList{"a", "b", "c", "d", "e"} << QStringList{"e", "d", "c", "b", "a"}
                                  << 0 << 0 << -1 << 0;
        QTest::newRow("mixed") << QStringList{"a", "b", "c", "d"} << QStringList{"x", "d", "b", "y"} << 2 << 2 << -1
                               << 0;
        QTest::newRow("emptied") << QStringList{"a", "b"} << QStringList{} << 0 << 2 << 0 << 0;
        QTest::newRow("repeated id in the answer") << QStringList{"a", "b"} << QStringList{"a", "b", "a"} << 1 << 0
                                                   << 0 << 0;
        QTest::newRow("repeated id goes") << QStringList{"a", "b", "a"} << QStringList{"b", "a"} << 0 << -1 << -1 << 0;
    }
    void diffs()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, inserts);
        QFETCH(int, removes);
        QFETCH(int, moves);
        QFETCH(int, changes);
        ConversationListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Mirror mirror(model);
        model.setConversations(listOf(before));
        QCOMPARE(mirror.rows, before);
        mirror.clearCounts();
        QSignalSpy counts(&model, &ConversationListModel::countChanged);

        model.setConversations(listOf(after));
        QCOMPARE(mirror.modelRows(), after);
        QCOMPARE(mirror.rows, after);
        QCOMPARE(mirror.resets, 0);
        if (inserts >= 0)
            QCOMPARE(mirror.inserts, inserts);
        if (removes >= 0)
            QCOMPARE(mirror.removes, removes);
        if (moves >= 0)
            QCOMPARE(mirror.moves, moves);
        if (changes >= 0)
            QCOMPARE(mirror.changes, changes);
        QCOMPARE(counts.count(), before.size() == after.size() ? 0 : 1);
        QCOMPARE(model.property("count").toInt(), after.size());
    }

    void rowsReadForViews()
    {
        ConversationListModel model;
        ConversationModel c;
        c.id = QStringLiteral("c1");
        c.type = QStringLiteral("group");
        c.group = GroupInfo{};
        c.group->name = QStringLiteral("Team");
        c.lastMessage = QStringLiteral("hello");
        c.unreadCount = 3;
        model.setConversations({c});
        const QVariantMap row = model.get(0);
        QCOMPARE(row.value(QStringLiteral("conversationId")).toString(), QStringLiteral("c1"));
        QCOMPARE(row.value(QStringLiteral("displayName")).toString(), QStringLiteral("Team"));
        QCOMPARE(row.value(QStringLiteral("lastMessage")).toString(), QStringLiteral("hello"));
        QCOMPARE(row.value(QStringLiteral("unreadCount")).toInt(), 3);
        QCOMPARE(row.value(QStringLiteral("isGroup")).toBool(), true);
        QVERIFY(model.get(1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConversationListModel)
#include "tst_conversationlistmodel.moc"
