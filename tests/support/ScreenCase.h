#pragma once

// Around a screen test's window: the QML problem check and the themes it
// is shown in.

#include "support/ScreenHarness.h"

#include "core/theme/NoluTheme.h"
#include "core/theme/ThemeNotifier.h"

#include <QQuickView>
#include <QTest>

namespace nolu::test {

// Fails the running test with every QML problem collected since the last clear.
inline void verifyNoQmlProblems()
{
    QVERIFY2(QmlProblemWatch::problems().isEmpty(), qPrintable(QmlProblemWatch::problems().join(QLatin1Char('\n'))));
}

// "light" or "dark", with transitions off so a page settles at once.
inline void selectTheme(const QString &theme)
{
    themeProvider().select(theme == u"dark" ? ThemeNotifier::Mode::Dark : ThemeNotifier::Mode::Light);
    noluThemeProvider().setAnimationDuration(0);
}

// The data column "theme" with a row for each theme.
inline void addThemeRows()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << QStringLiteral("light");
    QTest::newRow("dark") << QStringLiteral("dark");
}

// The window light then dark (each saved with NOLU_SCREENSHOT_DIR set), then
// light again; the restyle runs either way.
inline bool shootBothThemes(QQuickView &view, const QString &name, int lightSettleMs = 300, int darkSettleMs = 300)
{
    themeProvider().select(ThemeNotifier::Mode::Light);
    bool ok = saveScreenshot(view, name, QStringLiteral("light"), lightSettleMs);
    themeProvider().select(ThemeNotifier::Mode::Dark);
    ok = saveScreenshot(view, name, QStringLiteral("dark"), darkSettleMs) && ok;
    themeProvider().select(ThemeNotifier::Mode::Light);
    return ok;
}

} // namespace nolu::test
