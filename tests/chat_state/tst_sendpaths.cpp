// Every way a message leaves the client, each through its own caller as the
// screens wire it, ends in the service's request log in the form the message
// kind calls for: a new text as the encrypted payload, a media caption and a
// notification quick reply as plain text, an edit encrypted like its message.

#include "chat_options/OptionsTestEnv.h"

#include "core/services/placeholders/ShellServices.h"
#include "features/chat/ui/attachments/UploadController.h"
#include "features/chat/ui/options/MessageOptionsController.h"
#include "features/chat/ui/ComposerController.h"
#include "features/chat/state/ChatSession.h"
#include "features/share/ui/ShareRecipientController.h"
#include "features/share/data/ShareSender.h"

#include <QTemporaryDir>

using namespace nolu;
using namespace nolu::test;

namespace {
// What one caller's path put on the wire.
struct Wire {
    // Stays empty when no branch filled it in; the check after the branches relies on that before
    // it reads the body.
    std::optional<LoggedRequest> request;
    QString conversationId;            // whose key encrypts the text
    // Set by the composer, reply and retry paths. The others leave it empty, which skips the
    // closing checks on status, text and quote.
    std::optional<MessageModel> shown; // the message the sender's chat shows afterwards
};

// The content is derived from the name, so "view.jpg" holds "bytes of view.jpg". The QFile is
// local and closes on return, so the bytes are flushed before a caller hands the path on. The file
// lasts as long as the caller's temporary directory.
QString writeFile(QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("bytes of " + name.toUtf8());
    return path;
}

// Gives a copy of the newest entry in the state, or nothing for an empty chat. Callers take that
// entry to be the message just sent, retried or edited, so they must wait for the action to finish
// first.
std::optional<MessageModel> lastShown(ChatNotifier &chat)
{
    const auto &messages = chat.state().messages;
    return messages.isEmpty() ? std::nullopt : std::optional<MessageModel>(messages.last());
}
} // namespace

// Q_OBJECT in a .cpp file needs the generated tst_sendpaths.moc included at the end, or the slots
// will not link.
class TestSendPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // per row, so each path starts with a fresh environment.
    void eachCallerSendsTheFormItsKindCallsFor_data()
    {
        // Values are streamed into a row in the order the columns are declared here, and QFETCH
        // finds them by name and exact type. A new column therefore needs a value in each row.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text"); // what the user wrote
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("reply"); // carries the answered message's id

        // clang-format off: one case a line
        QTest::newRow("composer text") << "composer"
                                       << "hello ben"
                                       << "text" << true << false;
        QTest::newRow("composer reply") << "reply"
                                        << "yes, at six"
                                        << "text" << true << true;
        QTest::newRow("upload caption") << "upload"
                                        << "the view"
                                        << "image" << false << false;
        QTest::newRow("forward text") << "forward"
                                      << "pass it on"
                                      << "text" << true << false;
        // The original message for this row is created without text, so this label is what the
        // forward path itself must put in the content field.
        QTest::newRow("forward media") << "forward media"
                                       << "📷 Photo"
                                       << "image" << false << false;
        QTest::newRow("share text") << "share"
                                    << "look at this"
                                    << "text" << true << false;
        QTest::newRow("share media caption") << "share media"
                                             << "our trip"
                                             << "image" << false << false;
        QTest::newRow("quick reply") << "quick reply"
                                     << "on my way"
                                     << "text" << false << false;
        QTest::newRow("retry of a failed text") << "retry"
                                                << "second try"
                                                << "text" << true << false;
        // The empty type turns off the type comparison. The remaining body checks still run, on a
        // PATCH instead of a POST.
        QTest::newRow("edit") << "edit"
                              << "fixed words"
                              << "" << true << false;
        // clang-format on
    }

    void eachCallerSendsTheFormItsKindCallsFor()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(bool, encrypted);
        QFETCH(bool, reply);

        OptionsEnv e;
        QTemporaryDir files;
        // Seeded before the history is loaded, so the loaded state contains it. The reply row
        // answers this message and the edit row rewrites it.
        const QString question = e.seed(e.ben.id, QStringLiteral("question?"), 60);
        ChatSession session(*e.family);
        session.setConversationId(e.chatId);
        async::waitFor(e.current().loadMessages());
        ComposerController composer;
        composer.setSession(&session);
        // One spy serves both sends of the retry row: wait() needs a new emission, and last()
        // reads the newest result, not the first.
        QSignalSpy composed(&composer, &ComposerController::sendFinished);
        // Looks up the newest POST each time it is called, so it belongs after the wait for the
        // send; earlier it could return nothing or a previous request.
        const auto posted = [&] { return e.fake.lastRequest("POST", QStringLiteral("/messages")); };

        Wire wire;
        // The default for paths that send into the open chat. Forwarding replaces it with its
        // target.
        wire.conversationId = e.chatId;
        if (path == QLatin1String("composer") || path == QLatin1String("reply")) {
            if (reply)
                composer.setReplyTo(question);
            composer.textEdited(text);
            QVERIFY(composer.send());
            QVERIFY(composed.wait(3000));
            QVERIFY(composed.last().at(0).toBool());
            wire.request = posted();
            wire.shown = lastShown(e.current());
        } else if (path == QLatin1String("upload")) {
            UploadController upload;
            upload.setSession(&session);
            upload.setApiClient(e.client->api.get());
            // The file must exist before start(), and the temporary directory outlives the upload
            // because it is declared at the top of the test.
            upload.setFilePath(writeFile(files, QStringLiteral("view.jpg")));
            upload.setMediaType(type);
            upload.setCaption(text);
            // The spy is attached before start() so that it is listening for the whole upload.
            QSignalSpy sent(&upload, &UploadController::sent);
            upload.start();
            QVERIFY(sent.wait(3000));
            wire.request = posted();
        } else if (path.startsWith(QLatin1String("forward"))) {
            async::waitFor(e.conversations->refresh());
            const bool media = path.endsWith(QLatin1String("media"));
            // The media original has a media id and no text, the text original the reverse. Its id
            // is then what the options controller opens.
            const MessageModel original =
                e.add(media ? message(QStringLiteral("p1"), type, std::nullopt, QStringLiteral("media-9"))
                            : message(QStringLiteral("t1"), type, text));
            MessageOptionsController options(*e.family, *e.conversations);
            options.setConversationId(e.chatId);
            QVERIFY(options.open(original.id, false));
            options.takeForwardTargets();
            QSignalSpy finished(&options, &MessageOptionsController::forwardFinished);
            options.forwardTo(e.teamId);
            QVERIFY(finished.wait(3000));
            QVERIFY(finished.last().at(0).toBool());
            wire.request = posted();
            // The forwarded text is encrypted for the chat it goes to. With the source chat's id
            // here, the decryption below would use the wrong conversation.
            wire.conversationId = e.teamId;
        } else if (path.startsWith(QLatin1String("share"))) {
            ShareRecipientController sheet;
            ShareSheetDeps deps;
            deps.conversations = e.client->conversations.get();
            deps.sender = std::make_shared<ApiShareSender>(e.client->api.get(), e.client->messages.get(), e.e2ee.get());
            // No conversation counts as locked and opening a chat does nothing, so the share runs
            // straight through to the send.
            deps.isLocked = [](const QString &) { return false; };
            deps.openChat = [](const QString &, const QVariantMap &) {};
            sheet.setDeps(deps);
            if (path.endsWith(QLatin1String("media"))) {
                // A file share carries paths and a MIME type, and its caption is set separately; a
                // text share carries its words in the map itself.
                sheet.setContentMap({{"type", "file"},
                                     {"paths", QStringList{writeFile(files, QStringLiteral("trip.png"))}},
                                     {"mimeType", "image/png"}});
                sheet.setCaption(text);
            } else {
                sheet.setContentMap({{"type", "text"}, {"text", text}});
            }
            QSignalSpy closed(&sheet, &ShareRecipientController::closeRequested);
            async::waitFor(sheet.sendToConversation({{"id", e.chatId}, {"type", "private"}}));
            // Checked without a wait: the close request must have been emitted exactly once by the
            // time the send's future completes.
            QCOMPARE(closed.size(), 1);
            wire.request = posted();
        } else if (path == QLatin1String("quick reply")) {
            // The sender the shell hands the notification service.
            MessageSendPort *quickReplies = placeholderShellServices().messages;
            QVERIFY(quickReplies);
            async::waitFor(quickReplies->sendPlainText(e.chatId, text));
            wire.request = posted();
        } else if (path == QLatin1String("retry")) {
            // once() limits the 500 answer to the first POST. The first send fails, and the retry
            // reaches the normal route.
            e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                                 Override::json(500, FakeService::failBody(QStringLiteral("Try later"))).once());
            composer.textEdited(text);
            QVERIFY(composer.send());
            QVERIFY(composed.wait(3000));
            QVERIFY(!composed.last().at(0).toBool());
            const std::optional<MessageModel> failed = lastShown(e.current());
            QVERIFY(failed && failed->status == QLatin1String("failed"));
            // The retry is addressed by the id of the failed row, so that row must still be the
            // last one shown.
            composer.retry(failed->id);
            QVERIFY(composed.wait(3000));
            QVERIFY(composed.last().at(0).toBool());
            // Two POSTs are logged by now; the newest is the retry, and that is the one whose form
            // is checked.
            wire.request = posted();
            wire.shown = lastShown(e.current());
        } else if (path == QLatin1String("edit")) {
            MessageOptionsController options(*e.family, *e.conversations);
            options.setConversationId(e.chatId);
            QVERIFY(options.open(question, false));
            QVERIFY(options.saveEdit(text));
            // saveEdit() reports acceptance, not delivery, so the request has to be awaited before
            // it is read from the log.
            QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/:id/edit")));
            wire.request = e.fake.lastRequest("PATCH", QStringLiteral("/messages/:id/edit"));
            // Polls, because the chat's state may change later than the request is logged. This
            // row adds no message after the question, so the last one shown is the edited one.
            QTRY_COMPARE(lastShown(e.current())->text.value_or(QString()), text);
        }

        // Also catches a row whose path matches no branch, and prints that path. The dereference
        // below depends on it.
        QVERIFY2(wire.request, qPrintable(path));
        const QJsonObject body = wire.request->object();
        const QString content = body.value(QStringLiteral("content")).toString();
        if (!type.isEmpty())
            QCOMPARE(body.value(QStringLiteral("type")).toString(), type);
        // Both halves matter: the content must be recognised as a payload, and it must decrypt to
        // what the user typed. For the "forward" row that means "pass it on" under the team chat's
        // id.
        if (encrypted) {
            QVERIFY2(E2eeService::isEncrypted(content), qPrintable(content));
            QCOMPARE(e.e2ee->decryptMessage(content, wire.conversationId), text);
        } else {
            QCOMPARE(content, text);
        }
        // Works in both directions: the reply row must carry the field, and the other rows must
        // not have it at all.
        QCOMPARE(body.contains(QStringLiteral("reply_to_uuid")), reply);
        if (path == QLatin1String("quick reply")) {
            QVERIFY(!body.contains(QStringLiteral("media_id")));
            // Not a message of the chat's state.
            QVERIFY(!lastShown(e.current()) || lastShown(e.current())->text != text);
        }
        // What the chat shows after the answer is plain text, the quote included.
        if (wire.shown) {
            QCOMPARE(wire.shown->status, QStringLiteral("sent"));
            QCOMPARE(wire.shown->text.value_or(QString()), text);
            if (reply) {
                QVERIFY(wire.shown->replyTo);
                QCOMPARE(wire.shown->replyTo->text.value_or(QString()), QStringLiteral("question?"));
            }
        }
    }

    // The service's answer to a reply quotes the answered message in its wire
    // form; the sender gives it back in plain text.
    void sendAnswerQuoteComesBackPlain()
    {
        ChatEnv e;
        const QString question = e.seed(e.ben.id, QStringLiteral("question?"), 60);
        // Drives the sender directly, with no composer or session, so the plain text checked below
        // comes from the sender's own result and not from the chat's state.
        ChatMessageSender sender(e.client->messages.get(), e.e2ee.get());
        OutgoingMessage answer;
        answer.conversationId = e.chatId;
        answer.text = QStringLiteral("yes");
        answer.replyToUuid = question;
        const MessageModel sent = async::waitFor(sender.send(answer));
        QVERIFY(sent.replyTo);
        QCOMPARE(sent.replyTo->text.value_or(QString()), QStringLiteral("question?"));
        QCOMPARE(sent.text.value_or(QString()), QStringLiteral("yes"));
        // The wire carried the payload, the quote only its id.
        const QJsonObject body = e.fake.lastRequest("POST", QStringLiteral("/messages"))->object();
        QVERIFY(E2eeService::isEncrypted(body.value(QStringLiteral("content")).toString()));
    }
};

// Runs on a QCoreApplication: there is an event loop for the waits and signals, but no display is
// needed.
QTEST_GUILESS_MAIN(TestSendPaths)
#include "tst_sendpaths.moc"
