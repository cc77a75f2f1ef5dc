// What a screen says when something did not work: the failure itself, in
// the words of its cause, never a success or an empty result. One row per
// answer, each through the screen's own controller against the fake service.

#include "calls_service/CallTestKit.h"
#include "support/fakes/FakeAudioCapture.h"

#include "core/ui/SnackBarHost.h"
#include "support/AppSession.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/profile/state/UserProfiles.h"
#include "features/profile/ui/UserDetailController.h"
#include "features/calls/state/CallNotifier.h"
#include "features/calls/ui/CallScreenController.h"
#include "features/chat/ui/voice/VoiceNoteController.h"
#include "features/settings/data/update/PackageInfo.h"
#include "features/settings/ui/about/AboutController.h"

#include <QTemporaryDir>

using namespace nolu;
using namespace nolu::test;

class TestAnswers : public QObject {
    Q_OBJECT

    // The update check: a good answer, then the service down.
    static QString updateCheckFailing(QStringList &successes)
    {
        FakeService fake;
        if (!fake.start())
            return QStringLiteral("no fake service");
        ApiTestEnv env(fake.origin());
        PackageInfo::setSource([] { return PackageInfo{"3.0", "7"}; });
        fake.state().versionDocument = QJsonObject{{"version_code", 7}};
        AboutController about;
        about.start();
        if (!QTest::qWaitFor([&] { return !about.checking(); }, 5000))
            return QStringLiteral("first check never ended");
        if (about.statusText() != QStringLiteral("You are up to date"))
            return QStringLiteral("first check: ") + about.statusText();
        fake.overrideRoute("GET", "/app/version", Override::json(503, FakeService::failBody("down")));
        about.checkUpdate();
        // What the check ended with is read below.
        (void)QTest::qWaitFor([&] { return !about.checking(); }, 5000);
        PackageInfo::setSource({});
        if (!about.lastResultText().contains(QStringLiteral("You are up to date")))
            return QStringLiteral("the last good result went: ") + about.lastResultText();
        if (about.status() != QStringLiteral("failed"))
            successes << about.statusText();
        return about.statusText();
    }

    // A call to one's own account: the service refuses it (422).
    static QString callingOneself(QStringList &successes)
    {
        FakeService fake;
        if (!fake.start())
            return QStringLiteral("no fake service");
        ApiTestEnv env(fake.origin());
        const Account asha = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        calltest::Client me(fake, asha, QStringLiteral("Asha"), calltest::fastOptions(), nullptr);
        CallNotifier notifier(*me.calls);
        CallScreenController screen(notifier, *me.calls);
        QSignalSpy shown(&screen, &CallScreenController::failureShown);
        me.calls->startCallUi(asha.id, QStringLiteral("Asha"), std::nullopt, false);
        screen.start();
        if (!QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000))
            return QString();
        if (me.states.contains(CallState::ringing) || me.states.contains(CallState::connected))
            successes << QStringLiteral("the call rang");
        if (fake.rtdbRequests("PUT", QStringLiteral("/user_calls/*")).size() > 0)
            successes << QStringLiteral("an offer reached the inbox");
        return shown.first().first().toString();
    }

    // The photos of a chat in a person's details, the service answering 503.
    static QString mediaLoadFailing(QStringList &successes)
    {
        FakeService fake;
        if (!fake.start())
            return QStringLiteral("no fake service");
        ApiTestEnv env(fake.origin());
        const Account asha = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        const Account ravi = fake.addUser({.username = QStringLiteral("ravi"), .displayName = QStringLiteral("Ravi")});
        fake.state().conversations.insert(
            QStringLiteral("c1"), FakeConversation{.id = QStringLiteral("c1"), .type = QStringLiteral("private"), .members = {asha.id, ravi.id}});
        signInAs(asha, UserModel{});
        UserProfiles::instance().clear();
        async::waitFor(conversationsProvider().load());
        fake.overrideRoute("GET", "/messages", Override::json(503, FakeService::failBody("down")));
        UserDetailController details;
        details.setUserId(ravi.id);
        if (!QTest::qWaitFor([&] { return details.mediaState() != u"noChat" && details.mediaState() != u"loading"; }, 5000))
            return QStringLiteral("media never loaded: ") + details.mediaState();
        if (details.mediaState() != u"failed")
            successes << details.mediaState();
        return details.mediaError();
    }

    // The voice-note button: no microphone, a refused one, and a click.
    static QString voiceNote(bool device, bool permitted, bool click, QStringList &successes)
    {
        QTemporaryDir dir;
        FakeAudioCapture recorder;
        recorder.inputDevice = device;
        recorder.permitted = permitted;
        VoiceNoteController voice;
        voice.setRecorder(&recorder);
        voice.setFolder(dir.path());
        snackBarHostProvider().hideCurrent();
        if (click) {
            voice.cancelRecording(); // the press ended before it was a long press
            voice.tapped();
        } else {
            voice.startRecording();
        }
        // What the tap did is read below.
        (void)QTest::qWaitFor([&] { return snackBarHostProvider().showing(); }, 2000);
        if (voice.recording() || recorder.calls.contains(QStringLiteral("start")))
            successes << QStringLiteral("recording started");
        return snackBarHostProvider().showing() ? snackBarHostProvider().message() : QString();
    }

private Q_SLOTS:
    void eachFailureSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        // clang-format off: one case a line
        QTest::newRow("update check failing") << "update"
                                              << "Check failed";
        QTest::newRow("media load failing") << "media"
                                            << "Server error. Please try again shortly.";
        QTest::newRow("calling oneself") << "self-call"
                                         << "You cannot call yourself.";
        QTest::newRow("no microphone") << "no-mic"
                                       << "No microphone found";
        QTest::newRow("microphone refused") << "refused-mic"
                                            << "Microphone permission required";
        QTest::newRow("a click on the microphone") << "mic-click"
                                                   << "Hold to record";
        // clang-format on
    }
    void eachFailureSaysWhatHappened()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QStringList successes;
        QString said;
        if (answer == u"update")
            said = updateCheckFailing(successes);
        else if (answer == u"media")
            said = mediaLoadFailing(successes);
        else if (answer == u"self-call")
            said = callingOneself(successes);
        else if (answer == u"no-mic")
            said = voiceNote(false, true, false, successes);
        else if (answer == u"refused-mic")
            said = voiceNote(true, false, false, successes);
        else
            said = voiceNote(true, true, true, successes);
        QCOMPARE(said, shown);
        // A failure that reads as success, or as nothing at all, is the fault.
        QVERIFY2(!said.contains(QStringLiteral("up to date")), qPrintable(said));
        QVERIFY2(successes.isEmpty(), qPrintable(successes.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestAnswers)
#include "tst_answers.moc"
