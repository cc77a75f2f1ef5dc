// The conversation screen's QML in a window, opened through the chat route
// against the fake service: it loads without QML warnings, shows the
// messages, sends one typed into the field, and a back request with the emoji
// panel open only closes the panel. The rows are message bubbles whose
// gestures reach the options, who-reacted, attachment and wallpaper sheets;
// the chat list's "Wallpaper" opens the global sheet.
// With NOLU_SCREENSHOT_DIR set it also saves
// the chat (text, a reply, a long message, the emoji panel) light and dark,
// wide and narrow.

#include "ChatRows.h"
#include "support/ScreenCase.h"
#include "support/ScreenItems.h"
#include "chat_screen/ChatScreenFixture.h"

#include "core/router/AuthStatus.h"
#include "core/router/RootNavigator.h"
#include "core/router/Routes.h"
#include "core/services/placeholders/UnsavedChatDialog.h"
#include "core/theme/NoluTheme.h"
#include "core/theme/ThemeNotifier.h"
#include "engine/PluginRegistry.h"
#include "features/chat/ui/ComposerController.h"
#include "features/chat/state/ChatProviderFamily.h"
#include "features/chat/ui/voice/VoiceNoteController.h"
#include "plugins/emoji_picker/TableEmojiPicker.h"
#include "support/fakes/FakeAudioCapture.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace nolu;
using namespace nolu::test;

class TestChatScreenView : public QObject {
    Q_OBJECT

    std::unique_ptr<ChatScreenFixture> f;
    std::unique_ptr<QQuickView> view;

    void close()
    {
        view.reset();
        Container::instance().reset<ChatProviderFamily>();
        f.reset();
    }

    void open(const QVariantMap &extras, const QString &theme = QStringLiteral("light"), int width = 1280,
              int height = 720)
    {
        close();
        f = std::make_unique<ChatScreenFixture>();
        // The sheets find the open chat through the app's family: the screen must use that one.
        Container::instance().override<ChatProviderFamily>(std::make_unique<ChatProviderFamily>(
            [env = &f->env](const QString &id) { return env->client->chat(id, env->asha.id); }));
        auto status = std::make_unique<ManualAuthStatus>();
        status->set(AuthKind::Authenticated, f->env.asha.id);
        Container::instance().reset<Router>();
        Container::instance().override<AuthStatus>(std::move(status));
        // The fixture's services name the router: take the new one.
        ChatScreenServices services = f->services();
        services.family = &chatProviderFamily();
        ChatScreenController::setServicesForTesting(services);
        selectTheme(theme);
        routerProvider().go(QStringLiteral("/home"));
        async::spawn(routerProvider().push(Routes::chatPath(f->env.chatId), extras), "test");
        QString error;
        view = showRouterWindow(error);
        QVERIFY2(view, qPrintable(error));
        view->resize(width, height);
        QTRY_VERIFY(screen());
    }

    QQuickItem *screen() const
    {
        auto *page = qobject_cast<QQuickItem *>(rootNavigatorKey().currentPage());
        return page && page->objectName() == u"ChatScreen" ? page : nullptr;
    }
    template <typename T = QQuickItem> T *find(const char *name) const
    {
        QQuickItem *item = findItem(screen(), QLatin1String(name));
        if (!item && screen() && screen()->window())
            item = findItem(screen()->window()->contentItem(), QLatin1String(name));
        return qobject_cast<T *>(item);
    }
    ComposerController *composer() const { return screen()->property("composer").value<ComposerController *>(); }
    ChatScreenController *controller() const
    {
        return screen()->property("controller").value<ChatScreenController *>();
    }
    QAbstractItemModel *rows() const { return controller()->rows(); }
    QStringList shownTexts() const
    {
        QStringList out;
        for (int r = 0; r < rows()->rowCount(); ++r)
            out << rows()->index(r, 0).data(ChatMessageListModel::TextRole).toString();
        return out;
    }
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        QVERIFY(item);
        const QPointF p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), button, {}, p.toPoint());
    }
    // Popups are objects, not items: look them up by object name under the screen.
    QObject *popup(const char *name) const { return screen()->findChild<QObject *>(QLatin1String(name)); }
    bool opened(const char *name) const { return popup(name) && popup(name)->property("opened").toBool(); }
    // Gone, exit transition included: until then its modal layer takes the clicks.
    bool shut(const char *name) const { return popup(name) && !popup(name)->property("visible").toBool(); }
    // The row's bubble of one message, once the list has built it.
    QQuickItem *bubbleOf(const QString &messageId) const
    {
        QList<QQuickItem *> todo{screen()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeLast();
            if (item->objectName() == u"messageBubble" && item->property("messageId").toString() == messageId)
                return item;
            todo << item->childItems();
        }
        return nullptr;
    }
    static bool readyImage(QQuickItem *root)
    {
        if (!root)
            return false;
        if (root->inherits("QQuickImage") && root->property("status").toInt() == 1 && root->isVisible())
            return true;
        for (QQuickItem *child : root->childItems())
            if (readyImage(child))
                return true;
        return false;
    }
    static QQuickItem *inside(QQuickItem *root, const char *name) { return findItem(root, QLatin1String(name)); }
    static bool rests(QQuickItem *list) { return listRests(list, 6000); }
    // A PNG of ben's on the service, so a bubble can draw it.
    QString storePicture(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString mediaId = fake::newId();
        f->env.fake.state().media.insert(mediaId, {mediaId, f->env.ben.id, QStringLiteral("p.png"),
                                                   QStringLiteral("image/png"), QStringLiteral("image"), png});
        return mediaId;
    }
    // Up in turns, as a person scrolls: a page is asked once per reach of the
    // top, so a turn that rests at the top with nothing on its way first
    // leaves it.
    static void scrollUpInTurns(QQuickItem *list, ChatSession *session, double step, qint64 budgetMs)
    {
        QElapsedTimer clock;
        clock.start();
        while ((session->hasMore() || session->loadingMore() || !list->property("atYBeginning").toBool())
               && clock.elapsed() < budgetMs) {
            const double top = list->property("originY").toDouble() - list->property("topMargin").toDouble();
            const double y = list->property("contentY").toDouble();
            const bool resting = list->property("atYBeginning").toBool() && !session->loadingMore();
            list->setProperty("contentY", resting ? y + 400 : qMax(top, y - step));
            QTest::qWait(16);
        }
    }
    QString seedMedia(const QString &senderId, const QString &type, const QString &mediaId, int secondsAgo)
    {
        const QString id = f->env.seed(senderId, QString(), secondsAgo);
        for (FakeMessage &m : f->env.fake.state().messages)
            if (m.id == id) {
                m.type = type;
                m.content.clear();
                m.mediaId = mediaId;
            }
        return id;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QmlProblemWatch::install();
        engine::PluginRegistry::instance().registerPlugin(
            QString::fromLatin1(engine::EmojiPickerPlugin::kRegistrationName), new plugins::TableEmojiPicker(this));
    }
    void init() { QmlProblemWatch::problems().clear(); }
    void cleanup()
    {
        close();
        verifyNoQmlProblems();
    }

    void opensSendsAndShowsTheMessage()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}, {QStringLiteral("otherUserId"), QString()}});
        // Fixture data arrives after the route was built: seed and reload.
        f->env.seed(f->env.ben.id, QStringLiteral("Hi Asha!"), 60);
        controller()->session() ? controller()->session()->loadMessages() : void();
        QTRY_COMPARE(shownTexts(), QStringList{QStringLiteral("Hi Asha!")});
        QCOMPARE(find<QQuickItem>("chatTitle")->property("text").toString(), QStringLiteral("Ben"));

        auto *field = find<QQuickItem>("messageField");
        QVERIFY(field);
        field->forceActiveFocus();
        for (char ch : std::string("  see you soon "))
            QTest::keyClick(view.get(), ch);
        QTRY_VERIFY(composer()->canSend());
        QCOMPARE(find<QQuickItem>("actionIcon")->property("name").toString(), QStringLiteral("send"));
        click(find<QQuickItem>("actionButton"));

        QTRY_COMPARE(shownTexts(), (QStringList{QStringLiteral("Hi Asha!"), QStringLiteral("see you soon")}));
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(find<QQuickItem>("actionIcon")->property("name").toString(), QStringLiteral("mic"));
        QVERIFY(f->env.fake.waitForRequest("POST", QStringLiteral("/messages")));
        QTRY_COMPARE(rows()->index(1, 0).data(ChatMessageListModel::StatusRole).toString(), QStringLiteral("sent"));
        // The typing report went out for the edits.
        QVERIFY(f->env.fake.requestCount("POST", QStringLiteral("/conversations/:id/typing")) >= 1);
    }

    void backWithEmojiPanelOpenClosesOnlyThePanel()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        QTRY_VERIFY(find<QQuickItem>("chatLoading") && !find<QQuickItem>("chatLoading")->isVisible());
        const int depth = routerProvider().depth();
        QCOMPARE(depth, 2);
        click(find<QQuickItem>("emojiButton"));
        QTRY_VERIFY(find<QQuickItem>("emojiPanel"));
        QVERIFY(composer()->showEmoji());
        // The grid holds 8 per row; picking an emoji fills the field without typing.
        auto *grid = find<QQuickItem>("emojiGrid");
        QVERIFY(grid);
        QTRY_COMPARE(find<QQuickItem>("noRecents")->isVisible(), true);
        auto *panelData = find<QQuickItem>("emojiPanel")->property("controller").value<QObject *>();
        QVERIFY(panelData);
        QCOMPARE(panelData->property("categories").toList().size(), 10); // recents and the nine groups
        auto *tab = find<QQuickItem>("emojiTab1");
        // The panel lays out on the next frame; a click before that lands beside it.
        QTRY_VERIFY(tab->width() > 0 && tab->height() > 0 && grid->width() > 0);
        click(tab);
        QTRY_VERIFY(grid->property("count").toInt() > 100);
        QCOMPARE(qRound(grid->width() / grid->property("cellWidth").toReal()), 8);
        const int typingBefore = f->env.fake.requestCount("POST", QStringLiteral("/conversations/:id/typing"));
        click(grid->property("currentItem").value<QQuickItem *>() ? grid->property("currentItem").value<QQuickItem *>()
                                                                  : grid->childItems().first()->childItems().first());
        QTRY_VERIFY(composer()->canSend());
        QCOMPARE(f->env.fake.requestCount("POST", QStringLiteral("/conversations/:id/typing")), typingBefore);

        // The back arrow (a back request) closes only the panel.
        click(find<QQuickItem>("chatBack"));
        QTRY_VERIFY(!composer()->showEmoji());
        QCOMPARE(routerProvider().depth(), depth);
        QVERIFY(screen());
        // Now it leaves.
        click(find<QQuickItem>("chatBack"));
        QTRY_COMPARE(routerProvider().depth(), depth - 1);
    }

    void searchShowsOnlyMatches()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        f->env.seed(f->env.ben.id, QStringLiteral("Lunch at noon?"), 120);
        f->env.seed(f->env.asha.id, QStringLiteral("Sure"), 60);
        controller()->session()->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 2);
        controller()->setSearching(true);
        QTRY_VERIFY(find<QQuickItem>("searchField"));
        find<QQuickItem>("searchField")->setProperty("text", QStringLiteral("LUNCH"));
        QCOMPARE(shownTexts(), QStringList{QStringLiteral("Lunch at noon?")});
        find<QQuickItem>("searchField")->setProperty("text", QStringLiteral("zzz"));
        QTRY_VERIFY(find<QQuickItem>("emptyView")->isVisible());
        QCOMPARE(find<QQuickItem>("emptyText")->property("text").toString(), QStringLiteral("Say hello! 👋"));
        click(find<QQuickItem>("searchClose"));
        QTRY_COMPARE(rows()->rowCount(), 2);
        QVERIFY(!controller()->searching());
    }

    void rowsAreMessageBubbles()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        const QString text = f->env.seed(f->env.ben.id, QStringLiteral("Look at this"), 120);
        // A real picture behind the media id, so the bubble can draw it.
        const QString mediaId = storePicture(240, 160);
        const QString image = seedMedia(f->env.ben.id, QStringLiteral("image"), mediaId, 60);
        controller()->session()->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 2);
        QTRY_VERIFY(bubbleOf(text) && bubbleOf(image));

        QQuickItem *textBubble = bubbleOf(text);
        QVERIFY(QString::fromLatin1(textBubble->metaObject()->className()).startsWith(u"MessageBubble"));
        // The selectable text holds a paragraph: compare what it shows.
        QQuickItem *shownText = inside(textBubble, "messageText");
        QString plain;
        QVERIFY(QMetaObject::invokeMethod(shownText, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                                          Q_ARG(int, shownText->property("length").toInt())));
        QCOMPARE(plain, QStringLiteral("Look at this"));
        QVERIFY(inside(textBubble, "timeText")->isVisible());

        QQuickItem *imageBubble = bubbleOf(image);
        QCOMPARE(imageBubble->property("block").toString(), QStringLiteral("image"));
        QTRY_VERIFY(inside(imageBubble, "imageBlock"));
        QVERIFY(inside(imageBubble, "imageBlock")->height() > 0);
        // The picture itself arrived and is drawn.
        QTRY_VERIFY(readyImage(inside(imageBubble, "imageBlock")));
        QVERIFY(!inside(imageBubble, "messageText") || !inside(imageBubble, "messageText")->isVisible());
    }

    void optionsSheetReplyAndDelete()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        const QString mine = f->env.seed(f->env.asha.id, QStringLiteral("Typo here"), 60);
        controller()->session()->loadMessages();
        QTRY_VERIFY(bubbleOf(mine));

        // A right click on the bubble opens the sheet for that message.
        click(inside(bubbleOf(mine), "bubble"), Qt::RightButton);
        QTRY_VERIFY(opened("messageOptionsSheet"));
        QQuickItem *reply = find<QQuickItem>("entry_reply");
        QVERIFY(reply);
        QVERIFY(find<QQuickItem>("entry_edit")); // own message
        click(reply);
        QTRY_VERIFY(composer()->hasReply());
        QCOMPARE(composer()->replyText(), QStringLiteral("Typo here"));
        QTRY_VERIFY(shut("messageOptionsSheet"));
        composer()->clearReply();

        click(inside(bubbleOf(mine), "bubble"), Qt::RightButton);
        QTRY_VERIFY(opened("messageOptionsSheet"));
        QTRY_VERIFY(find<QQuickItem>("entry_delete") && find<QQuickItem>("entry_delete")->isVisible());
        click(find<QQuickItem>("entry_delete"));
        QTRY_VERIFY(opened("deleteMessageDialog"));
        QTRY_VERIFY(find<QQuickItem>("deleteConfirm") && find<QQuickItem>("deleteConfirm")->isVisible());
        click(find<QQuickItem>("deleteConfirm"));
        QVERIFY(f->env.fake.waitForRequest("DELETE", QStringLiteral("/messages/:id")));
        QTRY_VERIFY(rows()->index(0, 0).data(ChatMessageListModel::IsDeletedRole).toBool());
    }

    // Plain message text selects with the mouse and copies with Ctrl+C; the
    // sender's photo stands beside the other person's bubble; a right click
    // on the text still opens the options, as a compact menu on a wide window.
    void messageTextSelectsCopiesAndShowsTheSenderPhoto()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        f->env.fake.user(f->env.ben.id)->profilePhoto = QStringLiteral("m-ben-face");
        const QString id = f->env.seed(f->env.ben.id, QStringLiteral("Meet at the north gate"), 60);
        controller()->session()->loadMessages();
        QTRY_VERIFY(bubbleOf(id));
        QQuickItem *bubble = bubbleOf(id);
        QVERIFY(bubble->property("senderAvatar").toString().endsWith(QLatin1String("/media/m-ben-face")));
        QQuickItem *avatar = inside(bubble, "senderAvatar");
        QVERIFY(avatar && avatar->isVisible());
        QCOMPARE(avatar->property("image").toString(), bubble->property("senderAvatar").toString());

        QQuickItem *text = inside(bubble, "messageText");
        QVERIFY(text && text->isVisible());
        const QPointF from = text->mapToScene(QPointF(1, text->height() / 2));
        const QPointF to = text->mapToScene(QPointF(text->width() - 1, text->height() / 2));
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from.toPoint());
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(view.get(), (from + (to - from) * (i / 10.0)).toPoint());
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to.toPoint());
        QTRY_COMPARE(text->property("selectedText").toString(), QStringLiteral("Meet at the north gate"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Meet at the north gate"));
        QVERIFY(!opened("messageOptionsSheet"));

        click(text, Qt::RightButton);
        QTRY_VERIFY(opened("messageOptionsSheet"));
        QVERIFY(popup("messageOptionsSheet")->property("compact").toBool());
        QVERIFY(popup("messageOptionsSheet")->property("width").toReal() < view->width() / 2);
    }

    void reactionChipOpensWhoReacted()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        const QString id = f->env.seed(f->env.ben.id, QStringLiteral("Trip booked"), 60);
        for (FakeMessage &m : f->env.fake.state().messages)
            if (m.id == id)
                m.reactions.insert(f->env.ben.id, QStringLiteral("🎉"));
        controller()->session()->loadMessages();
        QTRY_VERIFY(bubbleOf(id) && inside(bubbleOf(id), "reactionChip"));
        click(inside(bubbleOf(id), "reactionChip"));
        QTRY_VERIFY(opened("whoReactedSheet"));
        QVERIFY(!opened("messageOptionsSheet"));
        // The sheet names who gave the reaction the chip shows.
        QTRY_VERIFY(find<QQuickItem>("reactionRows") && find<QQuickItem>("reactionRows")->isVisible());
        QCOMPARE(find<QQuickItem>("reactionRows")->property("count").toInt(), 1);
        QVERIFY(!find<QQuickItem>("noReactions")->isVisible());
    }

    // A chat longer than its pane: the rows stay inside the list area, so the
    // app bar's call button and the error banner take their clicks, and the
    // reply banner sits right above the composer.
    void fullListStaysUnderTheBarAndBanners()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        QString last;
        for (int i = 0; i < 40; ++i)
            last = f->env.seed(i % 2 ? f->env.asha.id : f->env.ben.id,
                               QStringLiteral("Message number %1 with some words in it").arg(i), 400 - i);
        controller()->session()->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 40);
        QTRY_VERIFY(bubbleOf(last) && bubbleOf(last)->isVisible());
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(list->property("clip").toBool());
        // The newest message is in view above the composer.
        auto *composerBar = find<QQuickItem>("chatComposer");
        QVERIFY(composerBar);
        QTRY_VERIFY(bubbleOf(last)->mapToScene(QPointF(0, bubbleOf(last)->height())).y()
                    <= composerBar->mapToScene(QPointF(0, 0)).y() + 1);

        // A failed send shows the error banner above the rows.
        f->env.fake.overrideRoute("POST", QStringLiteral("/messages"),
                                  Override::json(500, FakeService::failBody(QStringLiteral("down"))).once());
        composer()->textEdited(QStringLiteral("will fail"));
        QVERIFY(composer()->send());
        QTRY_VERIFY(find<QQuickItem>("chatErrorBanner") && find<QQuickItem>("chatErrorBanner")->isVisible());
        // Scrolled to the top rows, which would lie under the bar if drawn there.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 20), Q_ARG(int, 0));
        QCoreApplication::processEvents();

        // The banner takes its own clicks (a send error stays until dismissed).
        QQuickItem *dismiss = nullptr;
        QList<QQuickItem *> todo{find<QQuickItem>("chatErrorBanner")};
        while (!todo.isEmpty() && !dismiss) {
            QQuickItem *item = todo.takeLast();
            if (item->property("text").toString() == u"Dismiss")
                dismiss = item;
            todo << item->childItems();
        }
        QVERIFY(dismiss);
        click(dismiss);
        QTRY_VERIFY(!find<QQuickItem>("chatErrorBanner")->isVisible());

        // So does the bar (its call opens the call screen over the chat).
        QObject *bar = find<QQuickItem>("chatAppBar");
        QVERIFY(bar);
        QSignalSpy call(bar, SIGNAL(callRequested(bool)));
        click(find<QQuickItem>("voiceCallButton"));
        QTRY_COMPARE(call.size(), 1);
        QCOMPARE(call.first().first().toBool(), false);

        composer()->setReplyTo(last);
        auto *reply = find<QQuickItem>("chatReplyBanner");
        QTRY_VERIFY(reply && reply->isVisible());
        // The column places the banner when the window next polishes; a grab
        // makes it polish now, however loaded the machine is.
        const auto bannerBottom = [&] {
            view->grabWindow();
            return qRound(reply->mapToScene(QPointF(0, reply->height())).y());
        };
        QTRY_COMPARE_WITH_TIMEOUT(bannerBottom(), qRound(composerBar->mapToScene(QPointF(0, 0)).y()), 15000);
    }

    // A 1 MB text from a contact: its bubble lays out only the beginning with
    // "Read more", the window keeps drawing, and the whole text opens in a
    // view that lays out only the pieces in sight, to its very end.
    void megabyteTextLaysOutOnlyItsBeginning()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        QString huge;
        huge.reserve(1024 * 1024 + 64);
        for (int i = 0; huge.size() < 1024 * 1024; ++i)
            huge += QStringLiteral("word%1 ").arg(i);
        huge += QStringLiteral("THE-END");
        const QString longId = f->env.seed(f->env.ben.id, huge, 120);
        const QString after = f->env.seed(f->env.asha.id, QStringLiteral("Did you read all that?"), 60);

        // Watchdog: frames are asked for all the time and must keep coming.
        int frames = 0;
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        qint64 longestGap = 0;
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
            ++frames;
            longestGap = std::max(longestGap, sinceFrame.restart());
        });
        QTimer pump;
        QObject::connect(&pump, &QTimer::timeout, view.get(), [&] { view->update(); });
        pump.start(16);

        controller()->session()->loadMessages();
        QTRY_VERIFY_WITH_TIMEOUT(bubbleOf(longId) && bubbleOf(after), 20000);
        const int framesBefore = frames;
        QTRY_VERIFY_WITH_TIMEOUT(frames >= framesBefore + 10, 10000);

        QQuickItem *bubble = bubbleOf(longId);
        QQuickItem *text = inside(bubble, "messageText");
        QVERIFY(text && text->isVisible());
        // What the bubble lays out: the beginning only, as plain text.
        const int laidOut = text->property("length").toInt();
        QVERIFY2(laidOut > 3000 && laidOut <= 4001, QByteArray::number(laidOut));
        QCOMPARE(text->property("textFormat").toInt(), 0); // TextEdit.PlainText
        QString shownText;
        QVERIFY(QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, shownText), Q_ARG(int, 0), Q_ARG(int, laidOut)));
        QVERIFY(shownText.endsWith(QStringLiteral("…")));
        QVERIFY(huge.startsWith(shownText.chopped(1)));
        QVERIFY(text->property("lineCount").toInt() < 120);
        QQuickItem *readMore = inside(bubble, "readMore");
        QVERIFY(readMore && readMore->isVisible());
        QCOMPARE(readMore->property("text").toString(), QStringLiteral("Read more"));

        // The whole text, in pieces: only those in sight are made.
        auto *list = find<QQuickItem>("messageList");
        const auto readMoreY = [&] { return readMore->mapToItem(list, QPointF(0, 0)).y(); };
        if (readMoreY() < 0 || readMoreY() > list->height() - 30)
            list->setProperty("contentY", list->property("contentY").toDouble() + readMoreY() - list->height() / 2);
        QTRY_VERIFY(readMoreY() > 0 && readMoreY() < list->height() - 30);
        click(readMore);
        QTRY_VERIFY(opened("messageTextSheet"));
        auto *pieces = find<QQuickItem>("messageTextPieces");
        QVERIFY(pieces);
        QAbstractItemModel *model = pieces->property("model").value<QAbstractItemModel *>();
        QVERIFY(model);
        QCOMPARE(model->property("length").toInt(), huge.size());
        QString joined;
        for (int r = 0; r < model->rowCount(); ++r)
            joined += model->index(r, 0).data(Qt::UserRole + 1).toString();
        QVERIFY(joined == huge); // no line breaks in it, so the pieces are the text
        // The pieces the view made, and whether the text's end is among them.
        bool endMade = false;
        const auto made = [&] {
            int n = 0;
            endMade = false;
            QList<QQuickItem *> todo{pieces};
            while (!todo.isEmpty()) {
                QQuickItem *item = todo.takeLast();
                if (item->objectName() == u"messageTextPiece") {
                    ++n;
                    endMade = endMade || (item->isVisible() && item->property("piece").toString().endsWith(QLatin1String("THE-END")));
                }
                todo << item->childItems();
            }
            return n;
        };
        QVERIFY(model->rowCount() > 200);
        QTRY_VERIFY(made() > 0);
        QVERIFY2(made() < 30, QByteArray::number(made()));
        QMetaObject::invokeMethod(pieces, "positionViewAtEnd");
        const int framesAtEnd = frames;
        QTRY_VERIFY_WITH_TIMEOUT(frames >= framesAtEnd + 10, 10000);
        QTRY_VERIFY(made() > 0 && endMade);
        QVERIFY2(made() < 30, QByteArray::number(made()));
        QVERIFY2(longestGap < 5000, QByteArray::number(longestGap));
        click(find<QQuickItem>("messageTextClose"));
        QTRY_VERIFY(!popup("messageTextSheet")->property("visible").toBool());
        pump.stop();
    }

    // The reply banner stands between the message list and the input bar,
    // while it slides in and after: the app bar (name, call buttons, menu)
    // stays uncovered and answers clicks.
    void replyBannerStandsBetweenTheListAndTheInputBar()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        const QString question = f->env.seed(f->env.ben.id, QStringLiteral("Lunch at one?"), 60);
        controller()->session()->loadMessages();
        QTRY_VERIFY(bubbleOf(question));
        auto *bar = find<QQuickItem>("chatAppBar");
        auto *listArea = find<QQuickItem>("listArea");
        auto *composerBar = find<QQuickItem>("chatComposer");
        auto *reply = find<QQuickItem>("chatReplyBanner");
        QVERIFY(bar && listArea && composerBar && reply);
        const auto sceneRect = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };

        composer()->setReplyTo(question);
        QTRY_VERIFY(reply->isVisible());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 600) {
            view->grabWindow(); // lays the column out now
            const QRectF banner = sceneRect(reply);
            QVERIFY2(banner.top() >= sceneRect(bar).bottom() - 0.5,
                     qPrintable(QStringLiteral("banner top %1, app bar bottom %2").arg(banner.top()).arg(sceneRect(bar).bottom())));
            QVERIFY(!banner.intersects(sceneRect(bar)));
            QTest::qWait(20);
        }
        view->grabWindow();
        QCOMPARE(qRound(sceneRect(reply).top()), qRound(sceneRect(listArea).bottom()));
        QCOMPARE(qRound(sceneRect(reply).bottom()), qRound(sceneRect(composerBar).top()));
        QCOMPARE(inside(reply, "replyText")->property("text").toString(), QStringLiteral("Lunch at one?"));

        QSignalSpy call(bar, SIGNAL(callRequested(bool)));
        click(find<QQuickItem>("videoCallButton"));
        QTRY_COMPARE(call.size(), 1);
        QCOMPARE(call.first().first().toBool(), true);
        QVERIFY(composer()->hasReply());
    }

    // Moving up from the bottom without a flick (the scroll bar, keys) lays
    // out rows of new heights on the way; that growth never takes the view
    // back to the newest message.
    void movingUpFromTheBottomIsNotUndone()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        for (int i = 0; i < 40; ++i)
            f->env.seed(i % 2 ? f->env.asha.id : f->env.ben.id,
                        QStringLiteral("Words ").repeated(1 + (i * 7) % 40) + QString::number(i), 400 - i);
        controller()->session()->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 40);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(list);
        QQuickItem *area = list->parentItem();
        QTRY_VERIFY(area->property("atBottom").toBool());
        QVERIFY(rests(list)); // the open's own scrolls to the newest are done
        const double bottom = list->property("contentY").toDouble();
        for (int step = 0; step < 4; ++step) {
            list->setProperty("contentY", list->property("contentY").toDouble() - 350);
            QTest::qWait(30);
        }
        const double movedTo = list->property("contentY").toDouble();
        QVERIFY(movedTo < bottom - 1000);
        QTest::qWait(400);
        QVERIFY(!area->property("atBottom").toBool());
        QVERIFY2(qAbs(list->property("contentY").toDouble() - movedTo) < 300,
                 qPrintable(QStringLiteral("moved to %1, now at %2").arg(movedTo).arg(list->property("contentY").toDouble())));
    }

    // A chat that sits at its newest message stays at the newest one's end
    // when a message arrives, a very long one included, and the jump-down
    // button is not needed.
    void arrivalKeepsAChatAtItsNewestMessage_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("a line") << 12;
        QTest::newRow("5,000 characters") << 5000;
    }
    void arrivalKeepsAChatAtItsNewestMessage()
    {
        QFETCH(int, length);
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        for (int i = 0; i < 40; ++i)
            f->env.seed(i % 2 ? f->env.asha.id : f->env.ben.id,
                        QStringLiteral("Words ").repeated(1 + (i * 7) % 40) + QString::number(i), 400 - i);
        ChatSession *session = controller()->session();
        session->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 40);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(list);
        QQuickItem *area = list->parentItem();
        QTRY_VERIFY(area->property("atBottom").toBool());
        QVERIFY(rests(list));
        // Where the newest row's bottom stands against the view's bottom.
        const auto newestEnd = [list] {
            const int last = list->property("count").toInt() - 1;
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, last));
            if (!row)
                return 1e9;
            const double bottom = row->y() + row->height() - list->property("contentY").toDouble();
            return list->height() - bottom;
        };
        const double atRest = newestEnd();
        QVERIFY2(qAbs(atRest) < 20, qPrintable(QString::number(atRest)));
        const auto newestGap = [&] { return newestEnd() - atRest; };

        const QString text = QStringLiteral("Long ").repeated(length / 5 + 1).left(length);
        f->env.seed(f->env.ben.id, text, 0);
        QSignalSpy ticks(session->notifier(), &ChatNotifier::pollFinished);
        session->notifier()->pollNow();
        QVERIFY(ticks.wait(3000));
        QTRY_COMPARE(rows()->rowCount(), 41);
        QTRY_VERIFY2(qAbs(newestGap()) < 2, qPrintable(QString::number(newestGap())));
        QVERIFY(rests(list)); // and stays there once the rows above are laid out
        QVERIFY2(qAbs(newestGap()) < 2, qPrintable(QString::number(newestGap())));
        QVERIFY(area->property("atBottom").toBool());
    }

    // A row that changes places (a send that fails or is answered below a
    // later arrival, a retry, a page that orders a second anew) leaves the
    // view where it was: at its newest message, or with the same message at
    // its top, and the rows that did not change keep their delegates.
    void aRowThatChangesPlacesKeepsTheView_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("scrolledUp");
        for (const char *change : {"send fails below an arrival", "retry of a row not last",
                                   "answer after an arrival", "page orders a second anew"})
            for (bool up : {false, true})
                QTest::addRow("%s, %s", change, up ? "scrolled up" : "at the newest")
                    << QString::fromLatin1(change) << up;
    }
    void aRowThatChangesPlacesKeepsTheView()
    {
        QFETCH(QString, change);
        QFETCH(bool, scrolledUp);
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        FakeService &fake = f->env.fake;
        for (int i = 0; i < 40; ++i)
            f->env.seed(i % 2 ? f->env.asha.id : f->env.ben.id,
                        QStringLiteral("Words ").repeated(1 + (i * 7) % 40) + QString::number(i), 400 - i);
        ChatSession *session = controller()->session();
        ChatNotifier *chat = session->notifier();
        session->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 40);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(list);
        QQuickItem *area = list->parentItem();
        QTRY_VERIFY(area->property("atBottom").toBool());
        const auto itemAt = [list](int row) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
            return item;
        };
        const auto rowOf = [&](const QString &id) {
            for (int r = 0; r < rows()->rowCount(); ++r)
                if (rows()->index(r, 0).data(ChatMessageListModel::IdRole).toString() == id)
                    return r;
            return -1;
        };
        const auto idAt = [&](int r) { return rows()->index(r, 0).data(ChatMessageListModel::IdRole).toString(); };
        const auto topId = [area] {
            QVariant id;
            QMetaObject::invokeMethod(area, "topMessageId", Q_RETURN_ARG(QVariant, id));
            return id.toString();
        };
        // Where the newest row's bottom stands against the view's bottom.
        const auto newestGap = [&] {
            QQuickItem *row = itemAt(list->property("count").toInt() - 1);
            if (!row)
                return 1e9;
            // At its end the list keeps its bottom margin below the newest row.
            return list->height() - list->property("bottomMargin").toDouble()
                   - (row->y() + row->height() - list->property("contentY").toDouble());
        };
        const auto arrival = [&](const QString &text) {
            const QString id = f->env.seed(f->env.ben.id, text, 0);
            QSignalSpy ticks(chat, &ChatNotifier::pollFinished);
            chat->pollNow();
            [&] { QVERIFY(ticks.wait(5000)); }();
            return id;
        };
        const auto rowOfText = [&](const QString &text) {
            for (int r = 0; r < rows()->rowCount(); ++r)
                if (rows()->index(r, 0).data(ChatMessageListModel::TextRole).toString() == text)
                    return r;
            return -1;
        };
        const auto statusOf = [&](const QString &text) {
            const int r = rowOfText(text);
            return r < 0 ? QString() : rows()->index(r, 0).data(ChatMessageListModel::StatusRole).toString();
        };
        // A send (or a retry) scrolls to the newest message by itself: it
        // leaves before the reader scrolls up, and its row moves after.
        const auto sendOut = [&](Override answer) {
            answer.remaining = 1;
            fake.overrideRoute("POST", QStringLiteral("/messages"), answer);
            const int posts = fake.requestCount("POST", QStringLiteral("/messages"));
            async::spawn(chat->sendMessage(QStringLiteral("Mine")), "test");
            QVERIFY(fake.waitForRequest("POST", QStringLiteral("/messages"), posts + 1));
        };
        Override refused = Override::json(400, FakeService::failBody(QStringLiteral("Refused")));
        refused.delayMs = 3000;
        // The service's clock half a minute behind: its copy of a send stands
        // above an arrival that came while the send was out.
        const auto lagging = [&] { fake.setClock([] { return QDateTime::currentMSecsSinceEpoch() - 30000; }); };
        QString later;
        if (change == u"send fails below an arrival" || change == u"answer after an arrival") {
            if (change == u"answer after an arrival")
                lagging();
            sendOut(change == u"answer after an arrival" ? Override::delayed(3000) : refused);
        } else if (change == u"retry of a row not last") {
            // Own "Mine" failed above ben's later "Later"; its retry goes out
            // (its row to the bottom) and is answered on the lagging clock.
            sendOut(refused);
            later = arrival(QStringLiteral("Later"));
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(QStringLiteral("Mine")), QStringLiteral("failed"), 10000);
            QCOMPARE(rowOfText(QStringLiteral("Mine")), rowOf(later) - 1);
            lagging();
            Override late = Override::delayed(3000);
            late.remaining = 1;
            fake.overrideRoute("POST", QStringLiteral("/messages"), late);
            const int posts = fake.requestCount("POST", QStringLiteral("/messages"));
            async::spawn(chat->retryFailed(idAt(rowOfText(QStringLiteral("Mine")))), "test");
            QVERIFY(fake.waitForRequest("POST", QStringLiteral("/messages"), posts + 1));
            QCOMPARE(rowOfText(QStringLiteral("Mine")), rows()->rowCount() - 1);
        }
        QTRY_VERIFY(area->property("atBottom").toBool());
        QVERIFY(rests(list));
        QString kept; // an untouched row in view
        if (scrolledUp) {
            QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 12), Q_ARG(int, 1)));
            QTRY_VERIFY(!area->property("atBottom").toBool() && !topId().isEmpty());
            QVERIFY(rests(list));
            kept = topId();
        } else {
            QTRY_VERIFY2(qAbs(newestGap()) < 20, qPrintable(QString::number(newestGap())));
            kept = idAt(rows()->rowCount() - 4);
        }
        const QString topBefore = topId();
        QTRY_VERIFY(itemAt(rowOf(kept)));
        const QPointer<QQuickItem> keptItem = itemAt(rowOf(kept));
        QSignalSpy inserted(rows(), &QAbstractItemModel::rowsInserted);

        if (change == u"send fails below an arrival") {
            // While it is out ben's later "Later" comes; the failed row goes
            // above it, to its own time.
            later = arrival(QStringLiteral("Later"));
            QCOMPARE(rowOfText(QStringLiteral("Mine")), rows()->rowCount() - 1);
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(QStringLiteral("Mine")), QStringLiteral("failed"), 10000);
            QCOMPARE(rowOfText(QStringLiteral("Mine")), rowOf(later) - 1);
        } else if (change == u"retry of a row not last") {
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(QStringLiteral("Mine")), QStringLiteral("sent"), 10000);
            QCOMPARE(rowOfText(QStringLiteral("Mine")), rowOf(later) - 1);
        } else if (change == u"answer after an arrival") {
            later = arrival(QStringLiteral("Later"));
            QCOMPARE(rowOfText(QStringLiteral("Mine")), rows()->rowCount() - 1);
            QTRY_COMPARE_WITH_TIMEOUT(statusOf(QStringLiteral("Mine")), QStringLiteral("sent"), 10000);
            QCOMPARE(rowOfText(QStringLiteral("Mine")), rowOf(later) - 1);
        } else {
            // Two of ben's in one second, heard by events in the other order;
            // the newest page puts them in the service's.
            const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            QStringList ids;
            for (const char *text : {"First", "Second"}) {
                FakeMessage m;
                m.id = fake::newId();
                m.conversationId = f->env.chatId;
                m.senderId = f->env.ben.id;
                m.type = QStringLiteral("text");
                m.content = QString::fromLatin1(text);
                m.status = QStringLiteral("sent");
                m.createdAt = at;
                fake.state().messages.append(m);
                ids << m.id;
            }
            for (int k : {1, 0}) {
                QJsonObject m =
                    f->env.messageJson(ids[k], f->env.ben.id, k ? QStringLiteral("Second") : QStringLiteral("First"));
                m.insert(QStringLiteral("created_at"), at);
                QJsonObject payload;
                payload.insert(QStringLiteral("message"), m);
                chat->onEvent(f->env.event(QStringLiteral("new_message"), payload));
            }
            QTRY_VERIFY(rowOf(ids[1]) >= 0 && rowOf(ids[0]) == rowOf(ids[1]) + 1);
            QSignalSpy ticks(chat, &ChatNotifier::pollFinished);
            chat->pollNow();
            QVERIFY(ticks.wait(5000));
            QTRY_COMPARE(rowOf(ids[1]), rowOf(ids[0]) + 1);
        }
        fake.setClock({});
        QVERIFY(rests(list));
        QVERIFY(!inserted.isEmpty());
        if (scrolledUp) {
            QCOMPARE(topId(), topBefore);
            QVERIFY(!area->property("atBottom").toBool());
        } else {
            QTRY_VERIFY2(qAbs(newestGap()) < 2, qPrintable(QString::number(newestGap())));
            QVERIFY(area->property("atBottom").toBool());
        }
        QVERIFY2(keptItem, "the untouched row's delegate was destroyed");
        QCOMPARE(itemAt(rowOf(kept)), keptItem.data());
    }

    // A chat with older messages on the service shows the load-earlier row
    // above its first row, and the row's button brings the older page.
    void loadEarlierRowBringsTheOlderPage()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        for (int i = 0; i < 60; ++i)
            f->env.seed(f->env.ben.id, QStringLiteral("Old message %1").arg(i), 1000 - i);
        controller()->session()->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 50);
        QTRY_VERIFY(controller()->session()->hasMore());
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(list);
        QTRY_VERIFY(list->property("headerItem").value<QQuickItem *>());
        auto *header = list->property("headerItem").value<QQuickItem *>();
        auto *button = find<QQuickItem>("loadEarlierButton");
        QTRY_VERIFY(button && button->isVisible());
        QVERIFY(header->height() > 0);
        // Its button, or reaching the top, brings the older page; with nothing
        // older left the row folds away.
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QTRY_COMPARE(rows()->rowCount(), 60);
        QCOMPARE(rows()->index(0, 0).data(ChatMessageListModel::TextRole).toString(), QStringLiteral("Old message 0"));
        QTRY_COMPARE(header->height(), 0.0);
    }

    // Moving up a long history a screen at a time, as a wheel or the keys do,
    // pages through all of it: rows of mixed heights leave the view's origin
    // an estimate, so the top can be reached by the origin moving while the
    // scroll position stays where it was set.
    void scrollingUpPagesThroughTheWholeHistory()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        for (int i = 0; i < 230; ++i)
            f->env.seed(i % 2 ? f->env.asha.id : f->env.ben.id,
                        QStringLiteral("Words ").repeated(1 + (i * 7) % 40) + QString::number(i), 1000 - i);
        controller()->session()->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 50);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(list);
        QTRY_VERIFY(list->parentItem()->property("atBottom").toBool());
        QTest::qWait(300);
        QCOMPARE(rows()->rowCount(), 50); // opening at the newest loads nothing older
        ChatSession *session = controller()->session();
        QElapsedTimer clock;
        clock.start();
        while ((session->hasMore() || !list->property("atYBeginning").toBool()) && clock.elapsed() < 20000) {
            const double top = list->property("originY").toDouble() - list->property("topMargin").toDouble();
            list->setProperty("contentY", qMax(top, list->property("contentY").toDouble() - 600));
            QTest::qWait(16);
        }
        QVERIFY2(!session->hasMore(), qPrintable(QStringLiteral("stopped at %1 rows, loading %2")
                                                     .arg(rows()->rowCount())
                                                     .arg(session->loadingMore())));
        QCOMPARE(rows()->rowCount(), 230);
        QVERIFY(rows()->index(0, 0).data(ChatMessageListModel::TextRole).toString().endsWith(u" 0"));
    }

    // At its first message with nothing older, and left alone, the list asks
    // for no page and lays nothing out again.
    void aListAtRestAtItsTopAsksAndMovesNothing()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        for (int i = 0; i < 160; ++i)
            f->env.seed(i % 2 ? f->env.asha.id : f->env.ben.id,
                        QStringLiteral("Words ").repeated(1 + (i * 7) % 40) + QString::number(i), 2000 - i);
        ChatSession *session = controller()->session();
        session->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 50);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(list);
        scrollUpInTurns(list, session, 600, 20000);
        QTRY_COMPARE(rows()->rowCount(), 160);
        QVERIFY(!session->hasMore());
        QVERIFY(rests(list));
        QTest::qWait(500); // the place timer and the last page's layout
        const int requests = f->env.fake.requestCount("GET", QStringLiteral("/messages"));
        const double y = list->property("contentY").toDouble();
        const double origin = list->property("originY").toDouble();
        const double height = list->property("contentHeight").toDouble();
        QTest::qWait(2500);
        QCOMPARE(f->env.fake.requestCount("GET", QStringLiteral("/messages")), requests);
        QCOMPARE(list->property("contentY").toDouble(), y);
        QCOMPARE(list->property("originY").toDouble(), origin);
        QCOMPARE(list->property("contentHeight").toDouble(), height);
    }

    // A chat of a few thousand messages paged up to its very first message
    // and left there: nothing is asked, nothing moves and not one frame is
    // drawn (the composer's cursor is out of the picture).
    void aLongChatAtItsFirstMessageDrawsNothingAtRest()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 600);
        constexpr int kSize = 2000;
        QString first;
        for (int i = 0; i < kSize; ++i) {
            const QString id = f->env.seed(i % 3 ? f->env.ben.id : f->env.asha.id,
                                           QStringLiteral("Message %1, with a few words so it wraps").arg(i),
                                           60 * (kSize - i));
            if (i == 0)
                first = id;
        }
        ChatSession *session = controller()->session();
        session->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 50);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(list);
        QVERIFY(rests(list));
        scrollUpInTurns(list, session, 3000, 90000);
        QVERIFY(!session->hasMore());
        QVERIFY(rests(list));
        QCOMPARE(rows()->rowCount(), kSize);
        QTRY_VERIFY(bubbleOf(first));
        list->forceActiveFocus();
        QTRY_VERIFY(!find<QQuickItem>("messageField")->hasActiveFocus());
        QTest::qWait(1000); // the place timer and the last layout
        const int requests = f->messageRequests();
        const double y = list->property("contentY").toDouble();
        const double origin = list->property("originY").toDouble();
        const double height = list->property("contentHeight").toDouble();
        int frames = 0;
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, list, [&] { ++frames; });
        QTest::qWait(3000);
        QCOMPARE(frames, 0);
        QCOMPARE(f->messageRequests(), requests);
        QCOMPARE(list->property("contentY").toDouble(), y);
        QCOMPARE(list->property("originY").toDouble(), origin);
        QCOMPARE(list->property("contentHeight").toDouble(), height);
        QVERIFY(bubbleOf(first));
    }

    // A day's messages brought by two pages, the older one of two: the day's
    // chip shows once, above its first message, whatever page brought it.
    void aDayAcrossAPageSeamHasOneChip()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        // Midday of a day past, a minute apart: one local day.
        const QDateTime noon(QDate::currentDate().addDays(-10), QTime(12, 0));
        const qint64 ago = noon.secsTo(QDateTime::currentDateTime());
        QStringList ids;
        for (int i = 0; i < 52; ++i)
            ids << f->env.seed(i % 2 ? f->env.asha.id : f->env.ben.id, QStringLiteral("Noon %1").arg(i),
                               int(ago + 60 * (51 - i)));
        ChatSession *session = controller()->session();
        session->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 50);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(rests(list));
        scrollUpInTurns(list, session, 600, 20000);
        QTRY_COMPARE(rows()->rowCount(), 52);
        QVERIFY(rests(list));
        // The oldest message and the first one of the newer page are built.
        QTRY_VERIFY(bubbleOf(ids.at(0)) && bubbleOf(ids.at(2)));
        const QString day = QStringLiteral("%1/%2/%3").arg(noon.date().day()).arg(noon.date().month()).arg(noon.date().year());
        const auto chips = [&] {
            int shown = 0;
            QList<QQuickItem *> todo{list};
            while (!todo.isEmpty()) {
                QQuickItem *item = todo.takeLast();
                if (item->objectName() == u"dateLabel" && item->isVisible() && item->property("text").toString() == day)
                    ++shown;
                todo << item->childItems();
            }
            return shown;
        };
        QTRY_COMPARE(chips(), 1);
        QTest::qWait(200);
        QCOMPARE(chips(), 1);
    }

    // Rows are reused for other messages as the list scrolls: a reused row
    // shows its new message's picture in that picture's own shape, not the
    // shape it took from the message it showed before, either way.
    void aReusedRowShowsOnlyItsNewMessage()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        const QString tallPicture = storePicture(120, 240);
        const QString widePicture = storePicture(240, 120);
        QSet<QString> tall;
        for (int i = 0; i < 40; ++i) {
            const QString id = seedMedia(f->env.ben.id, QStringLiteral("image"), i % 2 ? widePicture : tallPicture,
                                         4000 - 60 * i);
            if (i % 2 == 0)
                tall.insert(id);
        }
        controller()->session()->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 40);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(rests(list));
        // The bubbles in sight, each with its message id.
        const auto inSight = [&] {
            QList<QQuickItem *> out;
            QList<QQuickItem *> todo{list};
            while (!todo.isEmpty()) {
                QQuickItem *item = todo.takeLast();
                if (item->objectName() == u"messageBubble" && item->isVisible()) {
                    const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
                    if (r.bottom() > 0 && r.top() < list->height())
                        out << item;
                    continue;
                }
                todo << item->childItems();
            }
            return out;
        };
        // "" when every picture in sight is drawn in its own shape.
        const auto wrongShape = [&]() -> QString {
            for (QQuickItem *bubble : inSight()) {
                const QString id = bubble->property("messageId").toString();
                QQuickItem *block = inside(bubble, "imageBlock");
                if (!block || !readyImage(block))
                    return id + QStringLiteral(" not drawn");
                const bool isTall = block->height() > 1.5 * block->width();
                const bool isWide = block->width() > 1.5 * block->height();
                if (tall.contains(id) ? !isTall : !isWide)
                    return QStringLiteral("%1 drawn %2x%3").arg(id).arg(block->width()).arg(block->height());
            }
            return {};
        };
        QTRY_COMPARE(wrongShape(), QString());
        QList<std::pair<QPointer<QQuickItem>, QString>> first;
        for (QQuickItem *bubble : inSight())
            first.append({bubble, bubble->property("messageId").toString()});
        QVERIFY(!first.isEmpty());

        const auto scrollTo = [&](bool up) {
            QElapsedTimer clock;
            clock.start();
            while (!list->property(up ? "atYBeginning" : "atYEnd").toBool() && clock.elapsed() < 30000) {
                const double y = list->property("contentY").toDouble();
                list->setProperty("contentY", up ? y - 200 : y + 200);
                QTRY_COMPARE(wrongShape(), QString());
            }
            QVERIFY(list->property(up ? "atYBeginning" : "atYEnd").toBool());
        };
        scrollTo(true);
        // The rows of the end now show other messages.
        bool reused = false;
        for (const auto &[bubble, id] : first)
            reused |= bubble && bubble->property("messageId").toString() != id;
        QVERIFY(reused);
        scrollTo(false);
    }

    // A kept place whose message the chat does not hold once its load has
    // landed is let go: the older page that brings that message later keeps
    // the reader's rows in place instead of taking the view to it.
    void aKeptPlaceNotFoundIsLetGo()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}}, QStringLiteral("light"), 1280, 520);
        QTRY_VERIFY(find<QQuickItem>("chatLoading") && !find<QQuickItem>("chatLoading")->isVisible());
        QStringList ids;
        for (int i = 0; i < 60; ++i)
            ids << f->env.seed(i % 2 ? f->env.asha.id : f->env.ben.id, QStringLiteral("Place %1").arg(i), 2000 - i);
        ChatSession *session = controller()->session();
        session->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 50);
        auto *list = find<QQuickItem>("messageList");
        QVERIFY(rests(list));
        QQuickItem *area = list->parentItem();
        QVERIFY(QMetaObject::invokeMethod(area, "showPlace", Q_ARG(QVariant, ids.first()), Q_ARG(QVariant, 0)));
        const auto topId = [&] {
            QVariant id;
            QMetaObject::invokeMethod(area, "topMessageId", Q_RETURN_ARG(QVariant, id));
            return id.toString();
        };
        // One reach of the top: the older page comes with the kept message.
        list->setProperty("contentY", list->property("originY").toDouble() - list->property("topMargin").toDouble());
        QTRY_COMPARE(rows()->rowCount(), 60);
        QVERIFY(rests(list));
        QTest::qWait(500);
        // Where the older page left the reader: by the rows read before, not
        // at the chat's first message.
        QVERIFY2(ids.indexOf(topId()) >= 5, qPrintable(topId()));
    }

    void attachButtonAndWallpaperEntryOpenTheirSheets()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        QTRY_VERIFY(find<QQuickItem>("chatLoading") && !find<QQuickItem>("chatLoading")->isVisible());
        click(find<QQuickItem>("attachButton"));
        QTRY_VERIFY(opened("attachmentSheet"));
        QVERIFY(find<QQuickItem>("attachDocument"));
        QMetaObject::invokeMethod(popup("attachmentSheet"), "close");
        QTRY_VERIFY(shut("attachmentSheet"));

        // The wallpaper is drawn behind the list.
        auto *wallpaper = screen()->property("wallpaperLayer").value<QQuickItem *>();
        QVERIFY(wallpaper);
        QCOMPARE(wallpaper->objectName(), QStringLiteral("chatWallpaper"));
        QVERIFY(wallpaper->height() > 300);
        click(find<QQuickItem>("chatMenuButton"));
        QTRY_VERIFY(opened("chatMenu"));
        QTRY_VERIFY(find<QQuickItem>("menuWallpaper") && find<QQuickItem>("menuWallpaper")->isVisible());
        click(find<QQuickItem>("menuWallpaper"));
        QTRY_VERIFY(opened("chatWallpaperSheet"));
    }

    // The contacts screen's "Message Unsaved Number" entry goes through the installed opener.
    void unsavedNumberEntryOpensTheDialog()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        auto *content = view->contentItem();
        QVERIFY(!content->findChild<QObject *>(QStringLiteral("directUnsavedChatDialog")));
        UnsavedChatDialog().show(screen());
        QTRY_VERIFY(content->findChild<QObject *>(QStringLiteral("directUnsavedChatDialog")));
        QPointer<QObject> dialog = content->findChild<QObject *>(QStringLiteral("directUnsavedChatDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(find<QQuickItem>("unsavedPhoneField"));
        // Closing it lets it go; the next entry makes a fresh one.
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog);
    }

    // The microphone: a short tap records nothing; holding records, the count shows, release sends.
    void micHoldRecordsAndReleaseSends()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        QTRY_VERIFY(find<QQuickItem>("chatLoading") && !find<QQuickItem>("chatLoading")->isVisible());
        FakeAudioCapture capture;
        QTemporaryDir folder;
        auto *voice = qobject_cast<VoiceNoteController *>(
            popup("voiceNoteRecorder")->property("controller").value<QObject *>());
        QVERIFY(voice);
        voice->setRecorder(&capture);
        voice->setFolder(folder.path());
        QQuickItem *action = find<QQuickItem>("actionButton");
        const QPoint at = action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint();

        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
        QTest::qWait(200);
        QVERIFY(!capture.calls.contains(u"start"));

        QTest::mousePress(view.get(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(capture.running);
        QTRY_VERIFY(!find<QQuickItem>("actionIcon")->isVisible()); // the stop sign and seconds instead
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(capture.calls.contains(u"stop"));
        QVERIFY(f->env.fake.waitForRequest("POST", QStringLiteral("/media")));
        QTRY_VERIFY(find<QQuickItem>("actionIcon")->isVisible());
    }

    void chatListWallpaperEntryOpensTheGlobalSheet()
    {
        open({{QStringLiteral("name"), QStringLiteral("Ben")}});
        QVERIFY(routerProvider().popPage());
        QTRY_VERIFY(!screen());
        QObject *root = view->rootObject();
        QQuickItem *menuButton = findItem(view->contentItem(), QStringLiteral("chatsMenuButton"));
        QTRY_VERIFY((menuButton = findItem(view->contentItem(), QStringLiteral("chatsMenuButton"))) && menuButton->isVisible());
        QVERIFY(QMetaObject::invokeMethod(menuButton, "clicked"));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY([&] {
            QList<QQuickItem *> todo{view->contentItem()};
            while (!todo.isEmpty()) {
                QQuickItem *item = todo.takeLast();
                if (item->inherits("QQuickMenuItem") && item->property("text").toString() == u"Wallpaper" && item->isVisible())
                    return bool(entry = item);
                todo << item->childItems();
            }
            return false;
        }());
        QTest::qWait(200); // the menu's enter transition
        click(entry);
        QTRY_VERIFY(root->findChild<QObject *>(QStringLiteral("globalWallpaperSheet"))
                    && root->findChild<QObject *>(QStringLiteral("globalWallpaperSheet"))->property("opened").toBool());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("width");
        QTest::newRow("light-wide") << "light" << 1280;
        QTest::newRow("dark-wide") << "dark" << 1280;
        QTest::newRow("light-narrow") << "light" << 700;
        QTest::newRow("dark-narrow") << "dark" << 700;
    }

    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("NOLU_SCREENSHOT_DIR"))
            QSKIP("NOLU_SCREENSHOT_DIR not set");
        QFETCH(QString, theme);
        QFETCH(int, width);
        open({{QStringLiteral("name"), QStringLiteral("Ben Carter")}}, theme, width, 720);
        const QString question = f->env.seed(f->env.ben.id, QStringLiteral("Are we still on for the trip this weekend? 🚗"), 7200);
        f->env.seed(f->env.asha.id, QStringLiteral("Yes! I booked the cabin."), 7000);
        f->env.seed(f->env.ben.id,
                    QStringLiteral("Great. I made a list of what to bring: the tent in case the cabin is cold, two "
                                   "sleeping bags, the small stove, coffee (a lot of coffee), the first-aid kit, "
                                   "boots for the ridge trail, and the camera with the spare batteries. If you "
                                   "think of anything else, add it here so we don't forget it on Saturday morning."),
                    3600);
        controller()->session()->loadMessages();
        QTRY_COMPARE(rows()->rowCount(), 3);
        composer()->setReplyTo(question);
        composer()->textEdited(QStringLiteral("Count me in, I'll bring snacks"));
        QVERIFY(composer()->send());
        QTRY_COMPARE(rows()->rowCount(), 4);
        QTest::qWait(300);
        QVERIFY(saveScreenshot(*view, QStringLiteral("chat-%1").arg(width), theme, 300));
        composer()->setReplyTo(question);
        click(find<QQuickItem>("emojiButton"));
        QTRY_VERIFY(find<QQuickItem>("emojiPanel"));
        click(find<QQuickItem>("emojiTab1"));
        QVERIFY(saveScreenshot(*view, QStringLiteral("chat-emoji-%1").arg(width), theme, 300));
    }
};

QTEST_MAIN(TestChatScreenView)
#include "tst_chatscreenview.moc"
