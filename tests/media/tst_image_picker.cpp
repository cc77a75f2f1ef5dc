// Picking a profile photo with the real picker: the file dialog is the fake
// plug-in, the file is a real image written here.

#include "core/media/ImagePicker.h"
#include "engine/PluginRegistry.h"
#include "features/auth/ui/LoginController.h"
#include "features/auth/ui/RegisterController.h"
#include "support/fakes/FakeFileSelector.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;

class TestImagePicker : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    test::FakeFileSelector *m_selector = nullptr;
    DesktopImagePicker m_picker;

    QString writeImage(const QString &name, QSize size, QImage::Format format)
    {
        QImage image(size, format);
        image.fill(QColor(30, 140, 90, 200));
        const QString path = m_dir.filePath(name);
        return image.save(path) ? path : QString();
    }

private Q_SLOTS:
    void init()
    {
        m_selector = new test::FakeFileSelector();
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName),
                                                          m_selector);
    }
    void cleanup()
    {
        engine::PluginRegistry::instance().unregisterPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
        delete m_selector;
    }

    void loginProfileStepPicksAFile_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("1280x720 with alpha") << QSize(1280, 720) << int(QImage::Format_ARGB32) << QSize(800, 450);
        QTest::newRow("portrait") << QSize(600, 1600) << int(QImage::Format_RGB32) << QSize(300, 800);
        QTest::newRow("small stays") << QSize(320, 200) << int(QImage::Format_RGB32) << QSize(320, 200);
    }
    void loginProfileStepPicksAFile()
    {
        QFETCH(QSize, size);
        QFETCH(int, format);
        QFETCH(QSize, stored);
        m_selector->openAnswer = writeImage(QStringLiteral("pick.png"), size, QImage::Format(format));
        LoginController login;
        login.setDependencies(nullptr, nullptr, nullptr, nullptr, &m_picker);
        for (int i = 0; i < 3; ++i) { // the crash came on every try
            login.pickPhoto(int(ImageSource::Gallery));
            QVERIFY(QTest::qWaitFor([&] { return login.hasPhoto(); }, 5000));
            const PickedImage photo = *login.photo();
            QCOMPARE(photo.size, stored);
            QImage onDisk(photo.path);
            QCOMPARE(onDisk.size(), stored);
            QCOMPARE(QImageReader(photo.path).format(), QByteArray("jpeg"));
            login.removePhoto();
        }
        QCOMPARE(m_selector->calls.size(), 3);
        QCOMPARE(m_selector->calls.first().initialDirectory, ImagePicker::picturesFolder());
        QVERIFY(!m_selector->calls.first().initialDirectory.isEmpty());
        QCOMPARE(login.errorText(), QString());
    }

    void registerProfileStepPicksAFile()
    {
        m_selector->openAnswer = writeImage(QStringLiteral("reg.png"), QSize(1280, 720), QImage::Format_ARGB32);
        RegisterController ctl;
        ctl.pickPhoto(int(ImageSource::Gallery));
        QVERIFY(QTest::qWaitFor([&] { return ctl.hasPhoto(); }, 5000));
        QCOMPARE(QImage::fromData(ctl.photoBytes()).size(), QSize(800, 450));
        QCOMPARE(ctl.preset(), -1);
    }

    // A file that is not a readable image says so and keeps the earlier choice;
    // a cancel says nothing.
    void unreadableFileShowsAMessage()
    {
        const QString fake = m_dir.filePath(QStringLiteral("notes.png"));
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some text, not a picture");
        file.close();

        LoginController login;
        login.setDependencies(nullptr, nullptr, nullptr, nullptr, &m_picker);
        m_selector->openAnswer = fake;
        login.pickPhoto(int(ImageSource::Gallery));
        QVERIFY(QTest::qWaitFor([&] { return !login.errorText().isEmpty(); }, 5000));
        QCOMPARE(login.errorText(), QStringLiteral("The chosen file is not a readable image."));
        QVERIFY(!login.hasPhoto());

        m_selector->openAnswer = writeImage(QStringLiteral("ok.png"), QSize(100, 100), QImage::Format_RGB32);
        login.pickPhoto(int(ImageSource::Gallery));
        QVERIFY(QTest::qWaitFor([&] { return login.hasPhoto(); }, 5000));
        QCOMPARE(login.errorText(), QString());

        RegisterController ctl;
        m_selector->openAnswer = fake;
        ctl.pickPhoto(int(ImageSource::Gallery));
        QVERIFY(QTest::qWaitFor([&] { return !ctl.errorText().isEmpty(); }, 5000));
        QCOMPARE(ctl.errorText(), QStringLiteral("The chosen file is not a readable image."));
        QCOMPARE(ctl.preset(), 0);

        m_selector->openAnswer.reset(); // cancelled
        const int before = m_selector->calls.size();
        LoginController other;
        other.setDependencies(nullptr, nullptr, nullptr, nullptr, &m_picker);
        other.pickPhoto(int(ImageSource::Gallery));
        QVERIFY(QTest::qWaitFor([&] { return m_selector->calls.size() == before + 1; }, 5000));
        QTest::qWait(20);
        QCOMPARE(other.errorText(), QString());
        QVERIFY(!other.hasPhoto());
    }
};

QTEST_MAIN(TestImagePicker)
#include "tst_image_picker.moc"
