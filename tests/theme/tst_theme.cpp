/*
 * Checks that a stored or chosen mode reaches the colours on screen, and that the app's fonts,
 * icons and text cursor draw as expected. Most notifier tests fill an in-memory store, set the
 * platform brightness by hand, construct the notifier and wait in settle() before they look at it.
 * From there a change of mode goes two ways, back into the store and on to the effective darkness
 * that the theme object animates towards. The font, icon and cursor tests use no notifier; they
 * need a real GUI application and skip or fail on what is installed beside the binary.
 */
#include "core/async/Async.h"
#include "core/theme/NoluTheme.h"
#include "core/theme/ThemeNotifier.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace std::chrono_literals;
using Mode = ThemeNotifier::Mode;

namespace {
// A store whose read answers late, to race a user's choice against it.
class SlowSettings : public MemorySettingsAccess {
public:
    // The key is a reference held across a suspension, so the caller's string has to live until
    // the read completes.
    QCoro::Task<std::optional<QString>> getString(const QString &key) override
    {
        // The lookup comes after the delay, so the answer is what the map holds 30 ms later and
        // not what it held at the call.
        co_await async::delay(30ms);
        co_return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }
};

// Runs the event loop until the load has ended. On a timeout the macro returns from this helper
// only, so the calling test is marked failed but carries on.
void settle(ThemeNotifier &n)
{
    QTRY_VERIFY(n.loaded());
}
} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // For absent, unknown, light and dark values the platform is set to the opposite of the
    // expected result, so a mode that wrongly followed the platform would show. Only the two
    // system rows expect the platform's value.
    void storedModeIsRestored_data()
    {
        QTest::addColumn<QVariant>("stored"); // null: absent
        QTest::addColumn<bool>("platformDark");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("absent") << QVariant() << true << Mode::Light << false;
        // Wrong case and a trailing space: the stored text is neither trimmed nor lower-cased, so
        // this counts as unknown and gives light.
        QTest::newRow("garbage") << QVariant("Dark ") << true << Mode::Light << false;
        QTest::newRow("light") << QVariant("light") << true << Mode::Light << false;
        QTest::newRow("dark") << QVariant("dark") << false << Mode::Dark << true;
        QTest::newRow("system on dark platform") << QVariant("system") << true << Mode::System << true;
        QTest::newRow("system on light platform") << QVariant("system") << false << Mode::System << false;
    }
    void storedModeIsRestored()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, platformDark);
        MemorySettingsAccess settings;
        if (!stored.isNull())
            settings.values.insert(ThemeNotifier::kSettingsKey, stored.toString());
        ManualPlatformBrightness platform;
        platform.setDark(platformDark);
        // The store and the platform are filled first because nothing here asks for a load;
        // constructing the notifier is what leads to it.
        ThemeNotifier notifier(settings, platform);
        settle(notifier);
        QTEST(notifier.mode(), "mode");
        QTEST(notifier.effectiveDark(), "dark");
        QCOMPARE(settings.writes, 0); // nothing written until the user changes the mode
        // An absent key reads back as an empty string, which shows that the light default was not
        // written into the store.
        QCOMPARE(settings.values.value(ThemeNotifier::kSettingsKey), stored.isNull() ? QString() : stored.toString());
    }

    // A failed read must still end in loaded, otherwise settle() would time out here.
    void unreadableStoreGivesLight()
    {
        MemorySettingsAccess settings;
        settings.failReads = true;
        ManualPlatformBrightness platform;
        ThemeNotifier notifier(settings, platform);
        settle(notifier);
        QCOMPARE(notifier.mode(), Mode::Light);
    }

    // toggle() gives nothing to wait on, so its write is polled for. setMode() returns a task that
    // ends after the write, so the store can be compared at once.
    void toggleAndSetModeStore()
    {
        MemorySettingsAccess settings;
        settings.values.insert(ThemeNotifier::kSettingsKey, "system");
        ManualPlatformBrightness platform;
        platform.setDark(true);
        ThemeNotifier notifier(settings, platform);
        settle(notifier);
        notifier.toggle(); // system gives dark whatever the platform says
        QCOMPARE(notifier.mode(), Mode::Dark);
        QTRY_COMPARE(settings.values.value(ThemeNotifier::kSettingsKey), QStringLiteral("dark"));
        notifier.toggle();
        QCOMPARE(notifier.mode(), Mode::Light);
        QTRY_COMPARE(settings.values.value(ThemeNotifier::kSettingsKey), QStringLiteral("light"));
        async::waitFor(notifier.setMode(Mode::System));
        QCOMPARE(settings.values.value(ThemeNotifier::kSettingsKey), QStringLiteral("system"));
        QVERIFY(notifier.effectiveDark());
        // The spy starts after the mode changes above, so the single signal it counts comes from
        // the platform flip alone.
        QSignalSpy darkChanged(&notifier, &ThemeNotifier::effectiveDarkChanged);
        platform.setDark(false); // system follows the platform
        QCOMPARE(darkChanged.count(), 1);
        QVERIFY(!notifier.effectiveDark());
    }

    void storeFailureKeepsModeForTheRun()
    {
        MemorySettingsAccess settings;
        ManualPlatformBrightness platform;
        ThemeNotifier notifier(settings, platform);
        settle(notifier);
        // Writes fail only after the load, so the error can come from nothing but the choice made
        // below.
        settings.failWrites = true;
        // The write error travels through the awaited task to the caller, while the new mode stays
        // in force and no key appears in the store.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, async::waitFor(notifier.setMode(Mode::Dark)));
        QCOMPARE(notifier.mode(), Mode::Dark);
        QVERIFY(!settings.values.contains(ThemeNotifier::kSettingsKey));
    }

    // The store answers after 30 ms and the choice is made before that. When the read does
    // complete, it has to leave the chosen mode alone.
    void choiceBeforeLoadIsNotOverwritten()
    {
        SlowSettings settings;
        settings.values.insert(ThemeNotifier::kSettingsKey, "dark");
        ManualPlatformBrightness platform;
        ThemeNotifier notifier(settings, platform);
        QCOMPARE(notifier.mode(), Mode::Light); // light until the stored mode is read
        async::waitFor(notifier.setMode(Mode::System));
        settle(notifier);
        QCOMPARE(notifier.mode(), Mode::System);
    }

    // Pins both schemes to exact values, so a change to these palette entries has to be made here
    // as well.
    void bubbleAndRoleColours()
    {
        const auto light = AppTheme::build(Brightness::Light).scheme;
        const auto dark = AppTheme::build(Brightness::Dark).scheme;
        QCOMPARE(light[ColorScheme::BubbleMine], QColor("#D9FDD3"));
        QCOMPARE(light[ColorScheme::BubbleMineText], QColor("#111B21"));
        QCOMPARE(light[ColorScheme::BubbleTheirs], QColor("#FFFFFF"));
        QCOMPARE(dark[ColorScheme::BubbleMine], QColor("#005C4B"));
        QCOMPARE(dark[ColorScheme::BubbleMineText], QColor("#E9EDEF"));
        QCOMPARE(dark[ColorScheme::BubbleTheirs], QColor("#202C33"));
        QVERIFY(dark.dark && !light.dark);
    }

    // isDark() flips as soon as the mode is selected, while the colours travel there over time.
    // That is why the dark values are compared only after animating() has gone false.
    void themeFollowsModeWithAnimation()
    {
        MemorySettingsAccess settings;
        ManualPlatformBrightness platform;
        ThemeNotifier notifier(settings, platform);
        settle(notifier);
        NoluTheme theme(notifier);
        QCOMPARE(theme.tBg(), QColor("#FFFFFF"));
        QCOMPARE(theme.tSurface(), QColor("#F0F2F5"));
        QVERIFY(!theme.isDark());
        notifier.select(Mode::Dark);
        QVERIFY(theme.isDark());
        QVERIFY(theme.animating());
        QTRY_VERIFY_WITH_TIMEOUT(!theme.animating(), 5000);
        QCOMPARE(theme.tBg(), QColor("#0B141A"));
        QCOMPARE(theme.tCard(), QColor("#202C33"));
        QCOMPARE(theme.tText(), QColor("#E9EDEF"));
        QCOMPARE(theme.tHint(), QColor("#8696A0"));
        QCOMPARE(theme.tPrimary(), QColor("#00A884"));
        QCOMPARE(theme.tBubbleMine(), QColor("#005C4B"));
    }

    void colourBlendPassesBetweenThemes()
    {
        const auto a = AppTheme::build(Brightness::Light).scheme;
        const auto b = AppTheme::build(Brightness::Dark).scheme;
        const auto mid = ColorScheme::lerp(a, b, 0.5);
        const QColor m = mid[ColorScheme::Surface];
        QVERIFY(m != a[ColorScheme::Surface] && m != b[ColorScheme::Surface]);
        // The red parts are 255 and 11, so halfway is 133 and rounding may give 132 to 134.
        QVERIFY(qAbs(m.red() - (0xFF + 0x0B) / 2) <= 1);
        // At 1.0 the blend must land exactly on the second scheme, with no rounding left over.
        QCOMPARE(ColorScheme::lerp(a, b, 1.0)[ColorScheme::Surface], b[ColorScheme::Surface]);
    }

    void nunitoLoadsFromFolderElseSystemSans()
    {
        QTemporaryDir empty;
        // A folder without fonts must still yield a usable family name, so text is never left
        // without a face.
        const QString fallback = loadAppFonts({empty.path()});
        QVERIFY(!fallback.isEmpty());
        QVERIFY(fallback != QStringLiteral("Nunito"));
        const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath("data/fonts/nunito");
        if (QDir(folder).entryList({"*.ttf"}).isEmpty())
            QSKIP("Nunito font files not fetched");
        // The empty folder comes first in the list, so the search has to go on past a folder that
        // offers nothing.
        QCOMPARE(loadAppFonts({empty.path(), folder}), QStringLiteral("Nunito"));
    }

    // Emoji in text of the app's face are drawn by the colour emoji font, not
    // by whichever outline font the system would fall back to.
    void emojiDrawInColour()
    {
        QTemporaryDir empty;
        const QString family = loadAppFonts({empty.path(), QDir(QCoreApplication::applicationDirPath()).filePath("data/fonts/nunito")});
        if (!QFontDatabase::families().contains(colourEmojiFamily()))
            QSKIP("no colour emoji font installed");
        // Compared without regard to case, so the test does not depend on the case in which Qt
        // keeps substitute names.
        QVERIFY(QFont::substitutes(family).contains(colourEmojiFamily(), Qt::CaseInsensitive));
        QTextLayout layout(QStringLiteral("Hi \U0001F600"), QFont(family, 15));
        layout.beginLayout();
        // Glyph runs exist only for text placed in a line, so one line is created although nothing
        // is painted.
        layout.createLine();
        layout.endLayout();
        QStringList faces;
        // Each run reports the face that was really used after fallback, not the one asked for.
        // The letters and the emoji land in separate runs when their faces differ.
        for (const QGlyphRun &run : layout.glyphRuns())
            faces << run.rawFont().familyName();
        QVERIFY2(faces.contains(colourEmojiFamily()), qPrintable(faces.join(", ")));
    }

    // A ligature name must shape into one square glyph; a name drawn as
    // letters (the font missing, or shaping off) is several times wider.
    void iconNameDrawsOneGlyph_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("arrow_back") << QStringLiteral("arrow_back");
        QTest::newRow("visibility_off") << QStringLiteral("visibility_off");
        QTest::newRow("lock") << QStringLiteral("lock");
    }
    void iconNameDrawsOneGlyph()
    {
        QFETCH(QString, name);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Nolu.App\nNoluIcon { name: \"%1\"; size: 24 }").arg(name).toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> icon(component.create());
        QVERIFY2(icon, qPrintable(component.errorString()));
        QQuickItem *text = nullptr;
        // The text item is matched by class name among the icon's descendants. Without one the
        // test stops here instead of measuring something else.
        for (auto *child : icon->findChildren<QQuickItem *>())
            if (child->metaObject()->className() == QByteArrayLiteral("QQuickText"))
                text = child;
        QVERIFY(text);
        QCOMPARE(text->property("font").value<QFont>().family(), NoluTheme::iconFontFamily());
        const qreal width = text->property("contentWidth").toReal();
        // One square glyph at size 24 is about 24 wide; the limits 12 and 30 leave room for side
        // bearings but not for a word.
        QVERIFY2(width > 12 && width < 30, qPrintable(QString::number(width)));
    }

    // A focused field's cursor blinks for a while after the last key, then
    // stays lit and the window draws nothing more; a key wakes it again.
    // The field's own blink would go on drawing twice a second for good.
    void focusedFieldRestsAfterItsBlink()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Declared before the field, so the field is destroyed first. Setting a parent item places
        // the field in the window but does not hand over its ownership.
        QQuickWindow view;
        view.resize(240, 60);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Nolu.App\n"
                          "TextArea { width: 200; height: 40; text: \"hello\";"
                          " cursorDelegate: NoluTextCursor { blinkFor: 700 } }",
                          QUrl());
        std::unique_ptr<QQuickItem> field(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(field, qPrintable(component.errorString()));
        field->setParentItem(view.contentItem());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QQuickItem *cursor = nullptr;
        // The cursor is made by the delegate, so it is found among the children as the rectangle
        // that has a blinkFor property.
        for (QQuickItem *child : field->childItems())
            if (child->inherits("QQuickRectangle") && child->property("blinkFor").isValid())
                cursor = child;
        QVERIFY(cursor);

        QElapsedTimer sinceFocus;
        sinceFocus.start();
        int frames = 0;
        qint64 lastFrame = 0;
        // The signal can come from a render thread. Naming this object as context queues the call
        // to the main thread, so the counters need no lock.
        connect(&view, &QQuickWindow::frameSwapped, this, [&] {
            ++frames;
            lastFrame = sinceFocus.elapsed();
        });
        const auto framesDuring = [&frames](int ms) {
            frames = 0;
            QTest::qWait(ms);
            return frames;
        };
        frames = 0;
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 1, 5000); // it blinks
        // Past the blink: its time is over and nothing has been drawn for a while.
        QVERIFY(QTest::qWaitFor([&] { return sinceFocus.elapsed() >= 1000 && sinceFocus.elapsed() - lastFrame >= 300; }, 10000));
        // At two draws a second, 1500 ms would hold about three frames, so zero means the blink
        // has really stopped.
        const int resting = framesDuring(1500);
        QVERIFY2(resting == 0, qPrintable(QString::number(resting)));
        // Resting must end in the lit half of the blink, fully opaque, or the user would lose
        // sight of the cursor.
        QVERIFY(cursor->isVisible());
        QCOMPARE(cursor->opacity(), 1.0);

        QTest::keyClick(&view, Qt::Key_X);
        // Focus was given without moving the cursor, which is still at position 0, so the letter
        // lands in front.
        QCOMPARE(field->property("text").toString(), QStringLiteral("xhello"));
        frames = 0;
        // The new letter alone can account for one frame; the second one shows that blinking has
        // resumed.
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 2, 5000); // a key wakes the blink
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
