// The quick reaction slots (stored under "nolu_quick_reactions"), their editor
// and the who-reacted sheet's rows and filter.

#include "api/ApiTestEnv.h"

#include "core/storage/SettingsStore.h"
#include "core/storage/TokenStorage.h"
#include "core/ui/SnackBarHost.h"
#include "features/chat/ui/options/QuickReactions.h"
#include "features/chat/ui/options/WhoReacted.h"
#include "features/chat/state/ChatProviderFamily.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
const QString kHeart = QString::fromUtf16(u"\u2764\uFE0F");

ReactionItem reaction(const QString &emoji, int count, QStringList ids, QList<ReactionUserInfo> users = {})
{
    ReactionItem r;
    r.emoji = emoji;
    r.count = count;
    r.userIds = std::move(ids);
    r.users = std::move(users);
    return r;
}

QStringList namesOf(const QVariantList &rows)
{
    QStringList names;
    for (const QVariant &row : rows)
        names << row.toMap().value(QStringLiteral("name")).toString();
    return names;
}

QStringList labelsOf(const QVariantList &chips)
{
    QStringList labels;
    for (const QVariant &chip : chips)
        labels << chip.toMap().value(QStringLiteral("label")).toString();
    return labels;
}
} // namespace

class TestReactions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Quick reactions are account data: kept for a signed-in user.
    void initTestCase() { SettingsStore::setAccount(QStringLiteral("me")); }
    void cleanupTestCase() { SettingsStore::setAccount(QString()); }
    void defaultsAndChoicesAreExact()
    {
        const QStringList defaults = QuickReactions::defaults();
        QCOMPARE(defaults, (QStringList{kHeart, "👍", "😂", "😮", "😢", "🙏"}));
        const QStringList choices = QuickReactions::choices();
        QCOMPARE(choices.size(), 30);
        QCOMPARE(choices.mid(0, 6), defaults);
        QCOMPARE(choices.at(12), QString(QChar(0x26A1)));
        QCOMPARE(choices.at(28), QString(QChar(0x2B50)));
        QCOMPARE(choices.last(), QStringLiteral("🎈"));
    }

    void load_data()
    {
        QTest::addColumn<QVariant>("stored"); // null: nothing stored
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing stored") << QVariant() << QuickReactions::defaults();
        QTest::newRow("empty list") << QVariant(QStringList()) << QuickReactions::defaults();
        const QStringList four{"🔥", kHeart, "⭐", "🎈"};
        QTest::newRow("four") << QVariant(four) << four;
    }
    void load()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        ApiTestEnv env;
        if (!stored.isNull())
            QVERIFY(SettingsStore::obtain()->setStringList(QuickReactions::kSettingsKey, stored.toStringList()));
        SettingsStore::resetForTests(); // read from the file, as a new start does
        QuickReactions quick;
        QCOMPARE(quick.emojis(), expected);
    }

    void unreadableStoreKeepsTheDefaults()
    {
        ApiTestEnv env;
        const QString path = SettingsStore::obtain()->filePath();
        SettingsStore::resetForTests();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not json");
        file.close();
        QuickReactions quick;
        QCOMPARE(quick.emojis(), QuickReactions::defaults());
    }

    void saveRoundTripsExactly()
    {
        ApiTestEnv env;
        QuickReactions quick;
        QSignalSpy changed(&quick, &QuickReactions::emojisChanged);
        const QStringList list{kHeart, QString(QChar(0x26A1)), "👀"};
        quick.save(list);
        QCOMPARE(quick.emojis(), list);
        QCOMPARE(changed.count(), 1);
        SettingsStore::resetForTests();
        QCOMPARE(QuickReactions().emojis(), list);
    }

    void editorWrapsAfterTheLastSlot()
    {
        ApiTestEnv env;
        QuickReactionsEditor editor;
        editor.begin(QuickReactions::defaults());
        QCOMPARE(editor.selectionLabel(), QStringLiteral("Slot 1 Selected - Choose Emoji:"));
        editor.selectSlot(5);
        editor.pick(QStringLiteral("🔥"));
        QCOMPARE(editor.emojis().at(5), QStringLiteral("🔥"));
        QCOMPARE(editor.selectedIndex(), 0);
        QCOMPARE(editor.selectionLabel(), QStringLiteral("Slot 1 Selected - Choose Emoji:"));

        // Four picks from slot 1 fill slots 1 to 4 and leave slot 5 selected; repeats are fine.
        for (const QString &e : {QStringLiteral("🎉"), QStringLiteral("🎉"), QStringLiteral("💯"), QStringLiteral("🚀")})
            editor.pick(e);
        QCOMPARE(editor.emojis(), (QStringList{"🎉", "🎉", "💯", "🚀", "😢", "🔥"}));
        QCOMPARE(editor.selectedIndex(), 4);
        QCOMPARE(editor.selectionLabel(), QStringLiteral("Slot 5 Selected - Choose Emoji:"));
        editor.selectSlot(6); // no such slot
        QCOMPARE(editor.selectedIndex(), 4);
    }

    void resetKeepsTheSelectionWithinTheList()
    {
        ApiTestEnv env;
        QuickReactionsEditor editor;
        editor.begin({"1", "2", "3", "4", "5", "6", "7", "8"});
        editor.selectSlot(7);
        editor.resetDefaults();
        QCOMPARE(editor.emojis(), QuickReactions::defaults());
        QCOMPARE(editor.selectedIndex(), 5);
        editor.pick(QStringLiteral("🔥"));
        QCOMPARE(editor.emojis().at(5), QStringLiteral("🔥"));
        QCOMPARE(editor.selectedIndex(), 0);

        // Within the defaults the index stays as it was.
        editor.begin({"a", "b", "c"});
        editor.selectSlot(2);
        editor.resetDefaults();
        QCOMPARE(editor.selectedIndex(), 2);
    }

    void onlySaveChangesTheSlots()
    {
        ApiTestEnv env;
        QuickReactions quick;
        QuickReactionsEditor editor;
        editor.begin(quick.emojis());
        editor.pick(QStringLiteral("🔥"));
        editor.resetDefaults();
        // Closed without saving: nothing stored, the slots as they were.
        QVERIFY(!SettingsStore::obtain()->contains(QuickReactions::kSettingsKey));
        QCOMPARE(quick.emojis(), QuickReactions::defaults());

        editor.begin(quick.emojis());
        editor.pick(QStringLiteral("🔥"));
        editor.saveTo(&quick);
        const QStringList expected{"🔥", "👍", "😂", "😮", "😢", "🙏"};
        QCOMPARE(quick.emojis(), expected);
        QCOMPARE(SettingsStore::obtain()->getStringList(QuickReactions::kSettingsKey), expected);
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Quick reactions updated!"));
        QCOMPARE(snackBarHostProvider().durationMs(), 1000);
    }

    void rowsFromIdsOnly()
    {
        const QList<ReactionItem> reactions{reaction(QStringLiteral("👍"), 2, {"me", "u2"})};
        const QList<ReactionRow> rows = WhoReacted::buildRows(reactions, QStringLiteral("me"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (ReactionRow{"me", "You", std::nullopt, "👍", true}));
        QCOMPARE(rows[1], (ReactionRow{"u2", "User", std::nullopt, "👍", false}));
        // Listed users win over the ids; nobody signed in owns no row.
        ReactionUserInfo ben{QStringLiteral("u2"), QStringLiteral("Ben"), QStringLiteral("https://x/b.png")};
        const QList<ReactionRow> named =
            WhoReacted::buildRows({reaction(QStringLiteral("😂"), 1, {"u2"}, {ben})}, QString());
        QCOMPARE(named, (QList<ReactionRow>{{"u2", "Ben", QStringLiteral("https://x/b.png"), "😂", false}}));
    }

    void chipsCountAndFilter()
    {
        ApiTestEnv env;
        TokenMemory::instance().setUserUuid(QStringLiteral("me"));
        ChatProviderFamily family([](const QString &) -> std::unique_ptr<ChatNotifier> { return nullptr; });
        WhoReacted sheet(family);
        const QList<ReactionItem> reactions{reaction(QStringLiteral("👍"), 3, {"me", "u2", "u3"}),
                                            reaction(QStringLiteral("😂"), 1, {"u4"})};
        sheet.show(reactions, QStringLiteral("😂"));
        QCOMPARE(labelsOf(sheet.chips()), (QStringList{"All 4", "👍 3", "😂 1"}));
        QCOMPARE(namesOf(sheet.rows()), QStringList{"User"});
        QVERIFY(sheet.chips().at(2).toMap().value(QStringLiteral("selected")).toBool());

        sheet.tapChip(QString()); // All
        QCOMPARE(namesOf(sheet.rows()), (QStringList{"You", "User", "User", "User"}));
        QVERIFY(sheet.rows().first().toMap().value(QStringLiteral("isOwn")).toBool());
        sheet.tapChip(QString()); // All again: nothing changes
        QCOMPARE(sheet.filter(), QString());
        sheet.tapChip(QStringLiteral("👍"));
        QCOMPARE(sheet.rows().size(), 3);
        sheet.tapChip(QStringLiteral("👍")); // selected: clears
        QCOMPARE(sheet.rows().size(), 4);

        // A reaction with neither users nor ids: no row, its chip still counts.
        sheet.show({reaction(QStringLiteral("🔥"), 2, {})}, QStringLiteral("🔥"));
        QCOMPARE(labelsOf(sheet.chips()), (QStringList{"All 0", "🔥 2"}));
        QVERIFY(sheet.rows().isEmpty());

        // 5,000 people: the sheet's list model holds the users the message
        // holds, and "All" counts everyone listed.
        QJsonArray people;
        for (int i = 0; i < 5000; ++i)
            people.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"name", "P"}});
        sheet.show({ReactionItem::fromJson(QJsonObject{{"emoji", "👍"}, {"users", people}})}, QString());
        QCOMPARE(labelsOf(sheet.chips()), (QStringList{"All 5000", "👍 5000"}));
        QCOMPARE(sheet.rowCount(), ReactionLimits::kMaxUsers);
        QCOMPARE(sheet.rowModel()->rowCount(), ReactionLimits::kMaxUsers);
    }
};

QTEST_GUILESS_MAIN(TestReactions)
#include "tst_reactions.moc"
