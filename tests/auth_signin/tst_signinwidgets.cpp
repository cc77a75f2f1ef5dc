// The shared pieces of the sign-in screens: country table, resend countdown,
// the image picker's scaling, and the code boxes' input handling.

#include "core/media/ImagePicker.h"
#include "core/ui/images/QrImageProvider.h"
#include "features/auth/ui/CountryTable.h"
#include "features/auth/ui/ResendTimer.h"

#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <ZXing/ReadBarcode.h>

using namespace nolu;
using namespace std::chrono_literals;

// Exercises the parts the sign-in screens share, each on its own and without a router or a
// service. The C++ classes are called directly, while the QML components are built from short
// inline sources and driven through their properties. Each test creates its own objects, so the
// tests may run in any order. Results are checked from the outside where possible: stored pictures
// are read back from disk and drawn codes are decoded again.
class TestSignInWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countryTableOffersIndiaFirstAndSearches()
    {
        const auto &all = CountryTable::all();
        QCOMPARE(all.first().iso, QStringLiteral("IN"));
        QCOMPARE(all.first().dial, QStringLiteral("91"));
        QCOMPARE(all.first().flag(), QStringLiteral("\U0001F1EE\U0001F1F3"));
        QSet<QString> isos;
        for (const auto &c : all) {
            // Countries are looked up by this code, so a duplicate would make the answer
            // ambiguous. The message names the offending code.
            QVERIFY2(!isos.contains(c.iso), qPrintable(c.iso));
            isos.insert(c.iso);
        }

        QCOMPARE(CountryTable::search(QStringLiteral("")).size(), all.size());
        // The match ignores case and may fall in the middle of a name.
        const auto uk = CountryTable::search(QStringLiteral("kingdom"));
        QCOMPARE(uk.size(), 1);
        QCOMPARE(uk.first().dial, QStringLiteral("44"));
        // With a leading plus the dial code is searched, and only one entry may answer to 44.
        const auto plus44 = CountryTable::search(QStringLiteral("+44"));
        QCOMPARE(plus44.size(), 1);

        CountryTable table;
        // Spaces do not count: this has ten digits and is accepted, the next has nine and is
        // refused. An unknown country accepts no number.
        QVERIFY(table.acceptsNumber(QStringLiteral("IN"), QStringLiteral("98765 43210")));
        QVERIFY(!table.acceptsNumber(QStringLiteral("IN"), QStringLiteral("987654321")));
        QVERIFY(!table.acceptsNumber(QStringLiteral("XX"), QStringLiteral("9876543210")));
    }

    void resendTimerCountsDownAndRestarts()
    {
        ResendTimer timer;
        // Each counted second lasts 5 ms here, so a count from 3 ends after about 15 ms.
        timer.setTickInterval(5ms);
        QSignalSpy expired(&timer, &ResendTimer::expired);
        QList<int> seen;
        // Connected before start so that the opening value is recorded too, which is why the list
        // begins with 3.
        connect(&timer, &ResendTimer::secondsChanged, this, [&] { seen << timer.seconds(); });
        timer.start(3);
        QVERIFY(expired.wait(1000));
        QCOMPARE(seen, (QList<int>{3, 2, 1, 0}));
        QVERIFY(!timer.running());

        // A restart goes back to the full period; stop keeps the value shown.
        timer.start();
        // start without an argument uses the default period, not the 3 given earlier.
        QCOMPARE(timer.seconds(), ResendTimer::kDefaultPeriod);
        QVERIFY(timer.running());
        timer.stop();
        // Long enough for about six ticks, so a timer that had not stopped would show a lower
        // value.
        QTest::qWait(30);
        QCOMPARE(timer.seconds(), ResendTimer::kDefaultPeriod);
        // Still the one signal from the first countdown; stopping does not count as expiring.
        QCOMPARE(expired.size(), 1);
    }

    void pickedImagesAreScaledIntoTheBoxAsJpeg_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("stored");
        // The longer side is brought down to 800 and the shape is kept. Here the factor is
        // 800/1600, so 1200 becomes 600; in the next row it is 800/2000, so 900 becomes 360.
        // Smaller pictures are not enlarged.
        QTest::newRow("landscape") << QSize(1600, 1200) << QSize(800, 600);
        QTest::newRow("portrait") << QSize(900, 2000) << QSize(360, 800);
        QTest::newRow("small stays") << QSize(300, 200) << QSize(300, 200);
    }
    void pickedImagesAreScaledIntoTheBoxAsJpeg()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, stored);
        QImage image(source, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        const auto picked = ImagePicker::storeScaled(image, PickOptions{});
        QVERIFY(picked);
        QCOMPARE(picked->size, stored);
        QVERIFY(picked->path.startsWith(ImagePicker::temporaryFolder()));
        QVERIFY(picked->fileName.endsWith(QStringLiteral(".jpg")));
        QImageReader reader(picked->path);
        // The file name alone does not prove the content, so the reader is asked which format it
        // found.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        // JPEG is lossy, so the brightness check below allows anything above 240 instead of asking
        // for pure white.
        const QImage back = reader.read();
        QCOMPARE(back.size(), stored);
        // Transparent areas become white, not black.
        QVERIFY(qGray(back.pixel(stored.width() / 2, stored.height() / 2)) > 240);
        QFile::remove(picked->path);
        // A null image yields no result, so callers must check before using it.
        QVERIFY(!ImagePicker::storeScaled(QImage(), PickOptions{}));
    }

    void phoneFieldReportsDialCodeAndValidity()
    {
        QQmlEngine engine;
        // Lets the engine find the Nolu.App module among the resources built into the program.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // Only the phone field is tested further; the other three components just have to load
        // without errors.
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Nolu.App\n"
                          "ApplicationWindow { property alias field: f; PhoneField { id: f }\n"
                          " ResendCountdown { seconds: 3 } ErrorBanner { text: \"x\" } PhotoPickerSheet {} }\n",
                          QUrl());
        // create hands the object to the caller and returns null on failure, when errorString
        // tells the reason.
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *field = window->property("field").value<QObject *>();
        QCOMPARE(field->property("dialCode").toString(), QStringLiteral("91"));
        // Nine digits are one short for India; the tenth, added below, makes the number valid.
        field->setProperty("number", QStringLiteral("98765 4321"));
        QVERIFY(!field->property("valid").toBool());
        field->setProperty("number", QStringLiteral("98765 43210"));
        QVERIFY(field->property("valid").toBool());
        field->setProperty("country", CountryTable().country(QStringLiteral("SG")));
        QCOMPARE(field->property("dialCode").toString(), QStringLiteral("65"));
        // Changing the country judges the number already typed again: ten digits are not valid for
        // this one.
        QVERIFY(!field->property("valid").toBool());
    }

    void qrProviderDrawsTheTextUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        // The characters ?, &, # and %20 have a meaning in URLs, so they show whether the text
        // survives being carried inside an image address.
        QTest::newRow("link payload") << QStringLiteral("nolu://link?s=abc&x=1/2#f%20");
        QTest::newRow("unicode") << QStringLiteral("Baat Nolu Karo \u2713");
    }
    void qrProviderDrawsTheTextUnchanged()
    {
        QFETCH(QString, text);
        const QString source = QrImageProvider::sourceFor(text);
        QVERIFY(source.startsWith(QStringLiteral("image://qr/")));
        const QString id = source.mid(11);
        QrImageProvider provider;
        QSize size;
        QImage image = provider.requestImage(id, &size, QSize(228, 228));
        QCOMPARE(size, QSize(228, 228));
        // The corner belongs to the white margin that readers need around a code.
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
        // The reader is told to expect one brightness byte per pixel, so the image must have that
        // layout.
        image = image.convertToFormat(QImage::Format_Grayscale8);
        // The row length is passed because QImage may pad its rows. The view only points at the
        // pixels, so the image must outlive the call.
        const auto result = ZXing::ReadBarcode({image.bits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                                int(image.bytesPerLine())});
        QVERIFY(result.isValid());
        QCOMPARE(QString::fromStdString(result.text()), text);
        // The empty payload draws a blank white square.
        const QImage blank = provider.requestImage(QrImageProvider::sourceFor(QString()).mid(11), &size, QSize(100, 100));
        QCOMPARE(blank.size(), QSize(100, 100));
        QCOMPARE(blank.pixelColor(50, 50), QColor(Qt::white));
    }

    // The boxes hand the raw text to their owner and show only the code the
    // owner's rules kept (here: the first two characters).
    void codeBoxesShowTheOwnersCode()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Nolu.App\nCodeBoxes { id: b; property string raw\n"
                          " onEdited: text => { raw = text; code = text.slice(0, 2) } }\n",
                          QUrl());
        std::unique_ptr<QObject> boxes(component.create());
        QVERIFY2(boxes, qPrintable(component.errorString()));
        auto *input = boxes->findChild<QObject *>(QStringLiteral("codeInput"));
        QVERIFY(input);
        // One assignment makes the whole round trip: the input reports the raw text, the handler
        // cuts it to "Co", and the new code is written back into the input.
        input->setProperty("text", QStringLiteral("Code: 98"));
        QCOMPARE(boxes->property("raw").toString(), QStringLiteral("Code: 98"));
        QCOMPARE(boxes->property("code").toString(), QStringLiteral("Co"));
        QCOMPARE(input->property("text").toString(), QStringLiteral("Co"));
        // The owner emptying its code empties the input.
        boxes->setProperty("code", QString());
        QCOMPARE(input->property("text").toString(), QString());
    }
};

QTEST_MAIN(TestSignInWidgets)
#include "tst_signinwidgets.moc"
