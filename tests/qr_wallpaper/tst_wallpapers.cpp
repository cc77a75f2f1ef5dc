// Chat wallpapers: what each stored value draws, which key wins, and what the
// conversation's and the chat list's sheets store.

#include "core/async/Async.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "features/chat/ui/wallpaper/WallpaperControllers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using Kind = nolu::WallpaperLook::Kind;

// Checks how a stored wallpaper string becomes a look, and how the chat and global controllers
// read and write it. Controllers in a test share one in-memory settings object, with the keys
// "wallpaper_global" and "wallpaper_" plus the conversation id. Building a second controller for
// the same id therefore stands for opening the chat again, and tests compare what is shown now
// with what is shown then. The macro makes Kind a type that QVariant knows, which a Qt Test data
// column needs.
Q_DECLARE_METATYPE(nolu::WallpaperLook::Kind)

class TestWallpapers : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Shared, not owned alone, because the dependencies given to controllers hold it too.
    std::shared_ptr<MemorySettingsAccess> settings;
    // The answer of the fake picture chooser; no value means that the user cancelled.
    std::optional<QString> picked;
    int picks = 0;

    WallpaperDeps deps()
    {
        WallpaperDeps d;
        auto s = settings;
        // The closure returns a reference, so it holds its own shared pointer to keep the settings
        // alive as long as a controller may ask for them.
        d.settings = [s]() -> SettingsAccess & { return *s; };
        // Counts the call even when the answer is a cancel. The answer is read at the moment of
        // the call, so a test can set it after the controller has been built.
        d.choosePicture = [this]() -> QCoro::Task<std::optional<QString>> {
            ++picks;
            auto answer = picked;
            co_return answer;
        };
        return d;
    }
    // Gives a chat whose stored value has been read. The theme is set before the id, so that it is
    // already known when loading begins.
    std::unique_ptr<ChatWallpaperController> openChat(const QString &id, bool dark = false)
    {
        auto chat = std::make_unique<ChatWallpaperController>(deps());
        chat->setDark(dark);
        chat->setConversationId(id);
        // QTRY_VERIFY contains a plain "return;", which would not compile in a function returning
        // a pointer, so it sits in a lambda of its own. On a timeout only the lambda returns: the
        // failure is recorded, but the caller still gets the chat.
        [&] { QTRY_VERIFY(chat->loaded()); }();
        return chat;
    }

private Q_SLOTS:
    void init()
    {
        settings = std::make_shared<MemorySettingsAccess>();
        picked.reset();
        picks = 0;
    }

    void looks_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("bottom");
        // clang-format off: one case a line
        QTest::newRow("none, light") << "" << false << Kind::Plain << "#efeae2"
                                     << "#efeae2";
        // With nothing stored, the theme alone decides the colour. A plain look has the same
        // colour at top and bottom.
        QTest::newRow("none, dark") << "" << true << Kind::Plain << "#0b141a"
                                    << "#0b141a";
        QTest::newRow("midnight") << "preset:midnight" << false << Kind::Gradient << "#0b132b"
                                  << "#1c2541";
        QTest::newRow("emerald") << "preset:emerald" << true << Kind::Gradient << "#064e3b"
                                 << "#022c22";
        QTest::newRow("purple") << "preset:purple" << false << Kind::Gradient << "#1e1b4b"
                                << "#2e1065";
        QTest::newRow("sunset") << "preset:sunset" << false << Kind::Gradient << "#451a03"
                                << "#78350f";
        QTest::newRow("ocean") << "preset:ocean" << false << Kind::Gradient << "#0c4a6e"
                               << "#0369a1";
        // Not every preset is a gradient: this one is plain, with a single colour.
        QTest::newRow("charcoal") << "preset:charcoal" << false << Kind::Plain << "#121212"
                                  << "#121212";
        // A preset keeps its own colour in the dark theme, in contrast to the fallback rows below.
        QTest::newRow("minimal light") << "preset:minimal_light" << true << Kind::Plain << "#f1f5f9"
                                       << "#f1f5f9";
        QTest::newRow("unknown preset") << "preset:neon" << true << Kind::Plain << "#0b141a"
                                        << "#0b141a";
        // Without the "preset:" prefix even a known name is not recognised, so the theme's plain
        // colour is used.
        QTest::newRow("unknown form") << "midnight" << false << Kind::Plain << "#efeae2"
                                      << "#efeae2";
        // A picture that is not on disk gives the theme's plain colour, not an empty picture.
        QTest::newRow("missing picture") << "custom:/nowhere/gone.jpg" << false << Kind::Plain << "#efeae2"
                                         << "#efeae2";
        QTest::newRow("empty picture path") << "custom:" << true << Kind::Plain << "#0b141a"
                                            << "#0b141a";
        // clang-format on
    }
    void looks()
    {
        QFETCH(QString, value);
        QFETCH(bool, dark);
        QFETCH(Kind, kind);
        QFETCH(QString, top);
        QFETCH(QString, bottom);
        const WallpaperLook look = Wallpapers::lookOf(value, dark);
        QCOMPARE(look.kind, kind);
        QCOMPARE(look.top.name(), top);
        QCOMPARE(look.bottom.name(), bottom);
    }

    void aPictureThatExistsIsDrawnAndFallsBackOnceGone()
    {
        const QString path = m_dir.filePath(QStringLiteral("beach #1.png"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(path));
        settings->values.insert(QStringLiteral("wallpaper_c1"), QStringLiteral("custom:") + path);
        auto chat = openChat(QStringLiteral("c1"));
        QCOMPARE(chat->kind(), QStringLiteral("picture"));
        QCOMPARE(chat->pictureUrl(), QUrl::fromLocalFile(path));

        QVERIFY(QFile::remove(path));
        // Opens the chat again, now in the dark theme, so the fallback must show the dark colour.
        chat = openChat(QStringLiteral("c1"), true);
        QCOMPARE(chat->kind(), QStringLiteral("plain"));
        QCOMPARE(chat->topColor().name(), QStringLiteral("#0b141a"));
        // The stored value stays, and no swatch is marked for it.
        QCOMPARE(settings->values.value(QStringLiteral("wallpaper_c1")), QStringLiteral("custom:") + path);
        QCOMPARE(chat->value(), QStringLiteral("custom:") + path);
    }

    void ownValueBeatsGlobal()
    {
        settings->values.insert(QStringLiteral("wallpaper_global"), QStringLiteral("preset:ocean"));
        settings->values.insert(QStringLiteral("wallpaper_c1"), QStringLiteral("preset:sunset"));
        QCOMPARE(openChat(QStringLiteral("c1"))->value(), QStringLiteral("preset:sunset"));
        // This chat has no key of its own, so the global value applies.
        QCOMPARE(openChat(QStringLiteral("c2"))->value(), QStringLiteral("preset:ocean"));
        settings->values.clear();
        auto none = openChat(QStringLiteral("c1"));
        QCOMPARE(none->value(), QString()); // "Default" is marked
        QCOMPARE(none->topColor().name(), QStringLiteral("#efeae2"));
    }

    void applyToAllShowsNowButTheOwnKeyWinsNextTime()
    {
        settings->values.insert(QStringLiteral("wallpaper_c1"), QStringLiteral("preset:sunset"));
        auto chat = openChat(QStringLiteral("c1"));
        // With true as second argument the value goes to the global key only. The chat's own key
        // keeps "preset:sunset", so midnight shows now but sunset returns when the chat is opened
        // again.
        async::waitFor(chat->choose(QStringLiteral("preset:midnight"), true));
        QCOMPARE(chat->value(), QStringLiteral("preset:midnight"));
        QCOMPARE(settings->values.value(QStringLiteral("wallpaper_global")), QStringLiteral("preset:midnight"));
        QCOMPARE(settings->values.value(QStringLiteral("wallpaper_c1")), QStringLiteral("preset:sunset"));
        QCOMPARE(openChat(QStringLiteral("c1"))->value(), QStringLiteral("preset:sunset"));
        QCOMPARE(openChat(QStringLiteral("c9"))->value(), QStringLiteral("preset:midnight"));
    }

    // Chats already shown follow a new wallpaper of all chats at once; one
    // with a wallpaper of its own keeps it, and a failed write changes nothing.
    void openChatsFollowTheGlobalWallpaper()
    {
        settings->values.insert(QStringLiteral("wallpaper_c1"), QStringLiteral("preset:sunset"));
        auto own = openChat(QStringLiteral("c1"));
        auto plain = openChat(QStringLiteral("c2"));
        // The sheet has no direct link to the chats in this test; they have only the settings in
        // common.
        GlobalWallpaperController sheet(deps());
        QVERIFY(async::waitFor(sheet.store(QStringLiteral("preset:ocean"))));
        // Polled, because the open chat may take up the change only after store() has finished.
        QTRY_COMPARE(plain->value(), QStringLiteral("preset:ocean"));
        QCOMPARE(plain->topColor().name(), QStringLiteral("#0c4a6e"));
        QCOMPARE(own->value(), QStringLiteral("preset:sunset"));

        // An empty string means "Default": the open chat goes back to the theme colour.
        QVERIFY(async::waitFor(sheet.store(QString())));
        QTRY_COMPARE(plain->value(), QString());
        QCOMPARE(plain->topColor().name(), QStringLiteral("#efeae2"));

        settings->failWrites = true;
        QVERIFY(!async::waitFor(sheet.store(QStringLiteral("preset:purple"))));
        settings->failWrites = false;
        // Polling cannot prove that something does not happen, so the test gives a wrong update
        // time to arrive before it checks.
        QTest::qWait(100);
        QCOMPARE(plain->value(), QString());

        // "Apply for all chats" in one chat: the other follows, the chooser shows its choice.
        async::waitFor(own->choose(QStringLiteral("preset:midnight"), true));
        QTRY_COMPARE(plain->value(), QStringLiteral("preset:midnight"));
        // The chat that made the choice still has sunset under its own key. If it reacted to the
        // global change by reading its keys again, it would jump back to sunset; the wait gives
        // that time to show.
        QTest::qWait(100);
        QCOMPARE(own->value(), QStringLiteral("preset:midnight"));
    }

    void aValueAloneSetsTheOwnKey()
    {
        auto chat = openChat(QStringLiteral("c1"));
        async::waitFor(chat->choose(QStringLiteral("preset:charcoal"), false));
        // Comparing the whole map also proves that no global key was written.
        QCOMPARE(settings->values, (QHash<QString, QString>{{"wallpaper_c1", "preset:charcoal"}}));
        QCOMPARE(chat->kind(), QStringLiteral("plain"));
        QCOMPARE(chat->topColor().name(), QStringLiteral("#121212"));
    }

    void defaultRemovesTheOwnKeyOrBoth()
    {
        settings->values.insert(QStringLiteral("wallpaper_global"), QStringLiteral("preset:ocean"));
        settings->values.insert(QStringLiteral("wallpaper_c1"), QStringLiteral("preset:sunset"));
        auto chat = openChat(QStringLiteral("c1"));
        // Removes only the chat's own key.
        async::waitFor(chat->choose(QString(), false));
        QVERIFY(!settings->values.contains(QStringLiteral("wallpaper_c1")));
        QVERIFY(settings->values.contains(QStringLiteral("wallpaper_global")));
        QCOMPARE(chat->value(), QString()); // the theme now, the global one next time
        QCOMPARE(openChat(QStringLiteral("c1"))->value(), QStringLiteral("preset:ocean"));

        settings->values.insert(QStringLiteral("wallpaper_c1"), QStringLiteral("preset:sunset"));
        // "Default" for all chats removes the global key as well as the chat's own, unlike a
        // preset for all chats, which leaves the own key alone.
        async::waitFor(chat->choose(QString(), true));
        QVERIFY(settings->values.isEmpty());
    }

    void customPhotoIsReferredToWhereItLies()
    {
        auto chat = openChat(QStringLiteral("c1"));
        async::waitFor(chat->chooseCustom(false)); // cancelled
        QCOMPARE(picks, 1);
        QVERIFY(settings->values.isEmpty());
        QCOMPARE(chat->value(), QString());

        const QString path = m_dir.filePath(QStringLiteral("pic.png"));
        // The file must really exist, because a missing picture would be shown as plain and fail
        // the last check.
        QImage(4, 4, QImage::Format_RGB32).save(path);
        picked = path;
        async::waitFor(chat->chooseCustom(true));
        // The stored path is the one that was picked; the picture is not copied elsewhere.
        QCOMPARE(settings->values.value(QStringLiteral("wallpaper_global")), QStringLiteral("custom:") + path);
        QCOMPARE(chat->kind(), QStringLiteral("picture"));
    }

    void aFailedWriteChangesNothingShown()
    {
        auto chat = openChat(QStringLiteral("c1"));
        settings->failWrites = true;
        async::waitFor(chat->choose(QStringLiteral("preset:ocean"), false));
        QCOMPARE(chat->value(), QString());
        // A failed read counts as nothing stored. The chat must still report that it has loaded,
        // or openChat would time out.
        settings->failReads = true;
        QCOMPARE(openChat(QStringLiteral("c1"))->value(), QString());
    }

    void globalSheet()
    {
        GlobalWallpaperController sheet(deps());
        sheet.setDark(true);
        async::waitFor(sheet.read());
        QCOMPARE(sheet.current(), QString()); // "Default" marked
        const QVariantList swatches = sheet.swatches();
        QCOMPARE(swatches.size(), 7);
        // The first swatch is "Default", so its colour is that of the current theme.
        QCOMPARE(swatches.first().toMap().value("color").value<QColor>().name(), QStringLiteral("#0b141a"));
        sheet.setDark(false);
        // The list is fetched again after the theme change, since the one taken above is a copy
        // with the dark colour.
        QCOMPARE(sheet.swatches().first().toMap().value("color").value<QColor>().name(), QStringLiteral("#efeae2"));

        QVERIFY(async::waitFor(sheet.store(QStringLiteral("preset:ocean"))));
        QCOMPARE(sheet.current(), QStringLiteral("preset:ocean"));
        QCOMPARE(settings->values.value(QStringLiteral("wallpaper_global")), QStringLiteral("preset:ocean"));

        QVERIFY(async::waitFor(sheet.store(QString())));
        QVERIFY(!settings->values.contains(QStringLiteral("wallpaper_global"))); // removed, not ""
        QCOMPARE(sheet.current(), QString());

        settings->failWrites = true;
        // store() reports the failure by returning false, and the marked value stays as it was.
        QVERIFY(!async::waitFor(sheet.store(QStringLiteral("preset:purple"))));
        QCOMPARE(sheet.current(), QString());
        // Writes must work again before the next step, so that its false can only come from the
        // cancelled choice.
        settings->failWrites = false;

        QVERIFY(!async::waitFor(sheet.storePicked())); // cancelled
        QVERIFY(settings->values.isEmpty());
        picked = QStringLiteral("/pictures/me.jpg");
        // The path is stored as given, with no picture created for it in this test.
        QVERIFY(async::waitFor(sheet.storePicked()));
        QCOMPARE(settings->values.value(QStringLiteral("wallpaper_global")), QStringLiteral("custom:/pictures/me.jpg"));
        // No swatch matches a picture the next time the sheet opens.
        GlobalWallpaperController again(deps());
        // A new controller reads the value from the settings, as a newly opened sheet would.
        async::waitFor(again.read());
        for (const QVariant &s : again.swatches())
            QVERIFY(s.toMap().value("value").toString() != again.current());
    }

    // A new wallpaper for all chats shows at once in an open chat without one
    // of its own; a chat with its own keeps it.
    void openChatsTakeANewGlobalWallpaper()
    {
        // Only the second chat gets a key of its own, which makes it the one that must not change.
        settings->values.insert(QStringLiteral("wallpaper_c2"), QStringLiteral("preset:purple"));
        auto plain = openChat(QStringLiteral("c1"));
        auto own = openChat(QStringLiteral("c2"));
        QCOMPARE(plain->value(), QString());
        QCOMPARE(own->value(), QStringLiteral("preset:purple"));
        GlobalWallpaperController sheet(deps());
        QVERIFY(async::waitFor(sheet.store(QStringLiteral("preset:ocean"))));
        QTRY_COMPARE(plain->value(), QStringLiteral("preset:ocean"));
        QCOMPARE(own->value(), QStringLiteral("preset:purple"));
        // Back to the default: the open chat follows.
        QVERIFY(async::waitFor(sheet.store(QString())));
        // The sheet removes the global key, and the chat, having none of its own, ends with an
        // empty value again.
        QTRY_COMPARE(plain->value(), QString());
    }
};

QTEST_MAIN(TestWallpapers)
#include "tst_wallpapers.moc"
