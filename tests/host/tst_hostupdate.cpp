// Install Now through the whole host: the update sheet hands the verified
// installer to the desktop's opener (a script standing in for xdg-open on
// PATH). An opener that fails is said on the sheet, which stays usable; one
// that works ends the app, and the host's loop returns with it. Its own
// program: once the app has exited, Qt runs no further event loop here.

#include "fake/FakeService.h"
#include "host/HostMain.h"
#include "host/QtEngineLibrary.h"
#include "host/platform/QtWinApi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace nolu;
using namespace nolu::host;
using namespace nolu::host::platform;
using namespace nolu::test;

namespace {
// Finds the host's window by its title among the visible ones. The result is null before the
// window is up and after it has closed, so callers have to look it up anew and cope with null.
QQuickWindow *appWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *q = qobject_cast<QQuickWindow *>(w); q && q->isVisible() && q->title() == QStringLiteral("NOLU Messenger"))
            return q;
    return nullptr;
}

// Walks up to the root because opacity is kept per item: a button with opacity 1 inside a sheet
// with opacity 0 cannot be seen. A null item skips the loop and counts as not shown.
bool shown(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0)
            return false;
    return item != nullptr;
}

// Searches the visual tree level by level, so of several matches the one nearest the top wins.
// Items without a width are passed over, as they have no area to click. The item belongs to the
// scene, so the pointer should not be kept across events.
QQuickItem *findShownItem(QQuickWindow *window, const QString &name)
{
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == name && shown(item) && item->width() > 0)
            return item;
        todo += item->childItems();
    }
    return nullptr;
}

// Clicks the middle of the item in scene coordinates: one of 100 x 40 placed at (20, 30) is hit at
// (70, 50).
void click(QQuickWindow *window, QQuickItem *item)
{
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
}
} // namespace

class TestHostUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    void installNowSaysAFailedHandOverAndEndsTheAppOnASuccess()
    {
        FakeService fake;
        QVERIFY(fake.start());
        const Account asha = fake.addUser({.username = QStringLiteral("asha")});
        connect(&fake, &FakeService::linkSessionOpened, this, [&](const QString &sid) { fake.approveLink(sid, asha.id); });
        // 13 bytes repeated 4000 times, 52000 in all. The content is not run; it only has to match
        // the hash given below.
        const QByteArray installer = QByteArray("MZ installer ").repeated(4000);
        fake.state().downloads.insert(QStringLiteral("setup.exe"), installer);
        // The hash is taken from the same bytes the service hands out, so the downloaded file
        // passes its check. The version comes back in the file name nolu-9.9.9.exe that the end of
        // the test looks for.
        fake.state().versionDocument = QJsonObject{
            {"build", 100000},
            {"version", "9.9.9"},
            {"windows_setup_url", "downloads/setup.exe"},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())}};

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QJsonObject config{{"api_origin", fake.origin()},
                                 {"version_host", fake.origin()},
                                 {"app_data_dir", dir.filePath("data")},
                                 {"documents_dir", dir.filePath("documents")}};
        QFile file(dir.filePath("config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        file.close();
        qputenv("NOLU_CONFIG", file.fileName().toUtf8());
        // Sends temporary files into the test's own folder, which is removed with it.
        qputenv("TMPDIR", dir.path().toUtf8());

        // The opener as a desktop without a handler answers, until the test
        // gives it one.
        QVERIFY(QDir(dir.path()).mkpath("bin"));
        QFile opener(dir.filePath("bin/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // The script first appends the path it was given to "opened", so failed attempts are
        // recorded too. It then succeeds if a file "works" exists beside it, and otherwise
        // complains and exits with 3. Creating that file is all it takes to switch from failure to
        // success during the run.
        opener.write("#!/bin/sh\n"
                     "printf '%s\\n' \"$1\" >> \""
                     + dir.filePath("opened").toUtf8() + "\"\n"
                                                         "[ -e \""
                     + dir.filePath("works").toUtf8() + "\" ] && exit 0\n"
                                                        "echo 'xdg-open: x-terminal-emulator: not found' >&2\n"
                                                        "exit 3\n");
        opener.close();
        // Without the execute permission the script would be passed over in the search along PATH.
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Put in front, so that this script is found before an installed xdg-open, with the rest
        // of PATH kept.
        qputenv("PATH", dir.filePath("bin").toUtf8() + ':' + qgetenv("PATH"));

        // Names what the driver waits for next. It moves forward by at most one step per tick, so
        // each click is made once.
        enum class Step {
            Download,
            FirstInstall,
            Failure,
            SecondInstall
        };
        Step step = Step::Download;
        QString failureText;
        bool usableAfterFailure = false;
        QElapsedTimer sinceSecondInstall;
        QTimer driver;
        driver.setInterval(50);
        // HostMain blocks below, so the clicks come from this timer, served by the host's own
        // loop. Window and button are looked up afresh on each tick, and a tick that finds either
        // missing just waits for the next. The captured locals stay alive until HostMain has
        // returned.
        connect(&driver, &QTimer::timeout, this, [&] {
            QQuickWindow *window = appWindow();
            if (!window)
                return;
            // One button serves the whole sheet and its label changes with the state, so label and
            // enabled state together tell whether a step may act.
            QQuickItem *main = findShownItem(window, QStringLiteral("updateMain"));
            if (!main)
                return;
            const QString text = main->property("text").toString();
            switch (step) {
            case Step::Download:
                if (text == QStringLiteral("Download & Install") && main->isEnabled()) {
                    click(window, main);
                    step = Step::FirstInstall;
                }
                break;
            case Step::FirstInstall:
                if (text == QStringLiteral("Install Now") && main->isEnabled()) {
                    click(window, main);
                    step = Step::Failure;
                }
                break;
            case Step::Failure:
                // The error text marks the end of the failed attempt. Everything to be checked
                // about the sheet is read now, because the click further down ends the app and
                // takes the sheet with it.
                if (QQuickItem *error = findShownItem(window, QStringLiteral("updateErrorText"))) {
                    failureText = error->property("text").toString();
                    usableAfterFailure = main->isEnabled() && text == QStringLiteral("Install Now")
                                         && findShownItem(window, QStringLiteral("updateLater"));
                    // Opening for writing creates the empty file. This has to happen before the
                    // click, or the script would fail once more.
                    QFile works(dir.filePath("works"));
                    if (works.open(QIODevice::WriteOnly))
                        works.close();
                    click(window, main);
                    // Measures from the second click to the return of HostMain, which has to take
                    // less than five seconds.
                    sinceSecondInstall.start();
                    step = Step::SecondInstall;
                }
                break;
            case Step::SecondInstall:
                break;
            }
        });
        driver.start();

        QtWinApi api;
        QtEngineLibrary engine;
        QElapsedTimer total;
        total.start();
        QCOMPARE(HostMain(api, engine), 0);
        driver.stop();

        // HostMain would also return 0 if the window closed for another reason; the step shows
        // that the run got as far as the second click.
        QCOMPARE(step, Step::SecondInstall);
        QVERIFY2(failureText.startsWith(QStringLiteral("The installer could not be started.")), qPrintable(failureText));
        QVERIFY(failureText.contains(QStringLiteral("nolu-9.9.9.exe")));
        QVERIFY(usableAfterFailure);
        QVERIFY2(sinceSecondInstall.elapsed() < 5000, qPrintable(QString::number(sinceSecondInstall.elapsed())));
        // Start and default application both tried on the failure, then the start.
        QFile opened(dir.filePath("opened"));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        // trimmed() removes the final line break, which would otherwise add an empty fourth entry.
        // Two attempts from the failure and one from the success make three.
        const QList<QByteArray> paths = opened.readAll().trimmed().split('\n');
        QCOMPARE(paths.size(), 3);
        for (const QByteArray &p : paths)
            QVERIFY2(p.endsWith("/nolu-9.9.9.exe"), p.constData());
        for (QWindow *w : QGuiApplication::topLevelWindows())
            QVERIFY(!w->isVisible());
    }
};

QTEST_MAIN(TestHostUpdate)
#include "tst_hostupdate.moc"
