#include "api/ApiTestEnv.h"

#include "core/services/AccountSession.h"
#include "core/services/DecryptedTextMemo.h"
#include "core/services/E2eeService.h"
#include "features/chat/data/ChatMessageSender.h"

#include <QTest>

using namespace nolu;

// What a payload read back to, kept per key and per payload.
class TestDecryptedTextMemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The chat list's previews belong to the account that read them.
    void previewsGoWhenTheAccountLeaves()
    {
        nolu::test::ApiTestEnv env;
        previewTextMemo().remember(QStringLiteral("c1"), QStringLiteral("payload"), QStringLiteral("see you at six"));
        QVERIFY(previewTextMemo().find(QStringLiteral("c1"), QStringLiteral("payload")));
        account::leave();
        QCOMPARE(previewTextMemo().find(QStringLiteral("c1"), QStringLiteral("payload")), std::nullopt);
        QCOMPARE(previewTextMemo().heldChars(), 0);
    }

    void samePayloadOnly()
    {
        DecryptedTextMemo memo;
        memo.remember(QStringLiteral("m1"), QStringLiteral("payload-1"), QStringLiteral("hello"));
        QCOMPARE(memo.find(QStringLiteral("m1"), QStringLiteral("payload-1")), std::optional<QString>(QStringLiteral("hello")));
        // An edit (a new payload of the same length) is read anew.
        QCOMPARE(memo.find(QStringLiteral("m1"), QStringLiteral("payload-2")), std::nullopt);
        QCOMPARE(memo.find(QStringLiteral("m2"), QStringLiteral("payload-1")), std::nullopt);
        memo.remember(QStringLiteral("m1"), QStringLiteral("payload-2"), QStringLiteral("edited"));
        QCOMPARE(memo.size(), 1);
        QCOMPARE(memo.heldChars(), 6);
        memo.forget(QStringLiteral("m1"));
        QCOMPARE(memo.size(), 0);
        QCOMPARE(memo.heldChars(), 0);
    }

    // A text no recent read used is let go: a deleted message leaves the
    // pages read, and its text leaves the memo with it.
    void unusedEntriesGo()
    {
        DecryptedTextMemo memo;
        memo.beginRead();
        memo.remember(QStringLiteral("gone"), QStringLiteral("p"), QString(1000, QLatin1Char('x')));
        memo.remember(QStringLiteral("kept"), QStringLiteral("q"), QStringLiteral("y"));
        for (int read = 0; read < DecryptedTextMemo::kKeptReads; ++read) {
            memo.beginRead();
            QVERIFY(memo.find(QStringLiteral("kept"), QStringLiteral("q")));
        }
        QCOMPARE(memo.size(), 2);
        memo.beginRead();
        QCOMPARE(memo.size(), 1);
        QCOMPARE(memo.heldChars(), 1);
        QCOMPARE(memo.find(QStringLiteral("gone"), QStringLiteral("p")), std::nullopt);
    }

    // The chat's sender reads a polled message's payload once: the same text,
    // not a new decryption of it, comes back for the same payload.
    void senderReadsAPayloadOnce()
    {
        E2eeService e2ee(QStringLiteral("MemoTestSalt_0123456789_abcdefgh"));
        ChatMessageSender sender(nullptr, &e2ee);
        sender.useMemo(std::make_shared<DecryptedTextMemo>());
        const QString plain = QString(1024 * 1024, QLatin1Char('t'));
        MessageModel m;
        m.id = QStringLiteral("m1");
        m.text = e2ee.encryptMessage(plain, QStringLiteral("c1"));
        m.replyTo = ReplyInfo{QStringLiteral("r1"), e2ee.encryptMessage(plain, QStringLiteral("c1")), QStringLiteral("text"), std::nullopt};
        const QList<MessageModel> first = sender.decryptAll({m}, QStringLiteral("c1"));
        const QList<MessageModel> again = sender.decryptAll({m}, QStringLiteral("c1"));
        QCOMPARE(*first[0].text, plain);
        QCOMPARE(again[0].text->constData(), first[0].text->constData());
        QCOMPARE(first[0].replyTo->text->size(), ReplyInfo::kQuoteChars);
        // An edited payload is read anew.
        MessageModel edited = m;
        edited.text = e2ee.encryptMessage(QStringLiteral("edited"), QStringLiteral("c1"));
        QCOMPARE(sender.decrypt(edited, QStringLiteral("c1")).text, std::optional<QString>(QStringLiteral("edited")));
    }

    void budgetDropsTheLeastRecentlyUsed()
    {
        DecryptedTextMemo memo(100);
        memo.remember(QStringLiteral("a"), QStringLiteral("pa"), QString(60, QLatin1Char('a')));
        memo.remember(QStringLiteral("b"), QStringLiteral("pb"), QString(30, QLatin1Char('b')));
        QVERIFY(memo.find(QStringLiteral("a"), QStringLiteral("pa")));
        memo.remember(QStringLiteral("c"), QStringLiteral("pc"), QString(30, QLatin1Char('c')));
        QCOMPARE(memo.find(QStringLiteral("b"), QStringLiteral("pb")), std::nullopt);
        QVERIFY(memo.find(QStringLiteral("a"), QStringLiteral("pa")));
        QVERIFY(memo.heldChars() <= 100);
        // One text above the budget is still kept, alone.
        memo.remember(QStringLiteral("big"), QStringLiteral("pbig"), QString(500, QLatin1Char('z')));
        QCOMPARE(memo.size(), 1);
        QVERIFY(memo.find(QStringLiteral("big"), QStringLiteral("pbig")));
    }
};

QTEST_GUILESS_MAIN(TestDecryptedTextMemo)
#include "tst_decryptedtextmemo.moc"
