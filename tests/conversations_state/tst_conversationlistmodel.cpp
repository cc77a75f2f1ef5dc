/*
 * Puts one group conversation into the list model and reads it back as the map that get() hands to
 * views, which pins the key names, the value types and the group name as display name.
 */
#include "features/conversations/state/ConversationListModel.h"

#include <QTest>

using namespace nolu;

class TestConversationListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The diffs are in tests/models/tst_keyedlistdiff.cpp, shared with the message list.

    void rowsReadForViews()
    {
        ConversationListModel model;
        ConversationModel c;
        c.id = QStringLiteral("c1");
        c.type = QStringLiteral("group");
        // Given a value first, since the next line writes the name through it.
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
        // Row 1 is just past the single row: an index out of range gives an empty map.
        QVERIFY(model.get(1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConversationListModel)
#include "tst_conversationlistmodel.moc"
