// "Read more" of a long message, through the screen: the sheet reaches the
// text's last line by the wheel, by the keys and by a drag.

#include "features/chat/ui/bubbles/MessageTextPieces.h"
#include "support/ScreenItems.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWheelEvent>

using namespace nolu;
using nolu::test::findItem;

namespace {

// Opens the message sheet with a text too long for one piece and scrolls it by wheel, by keys and
// by drag until the text's end is visible. init() builds a fresh window for each run, openSheet()
// fills the sheet and returns its list, and the tests then alternate one input step with a look at
// lastLineInSight(). Success is judged by where the laid-out pieces sit inside the list, not by a
// scroll position. The end is known by the marker that longText() appends, the start by its first
// word.
const QString kEnd = QStringLiteral("LASTWORD");

// About 5,000 characters of words, a line break now and then, ending in kEnd:
// more than two of the sheet's pieces.
QString longText()
{
    QString text;
    // The target grows with kPieceChars, so a larger piece size still leaves more than two pieces.
    // The size is tested before each word is added, so the text overshoots the target rather than
    // falling short.
    for (int i = 0; text.size() < qMax<qsizetype>(5000, MessageTextPieces::kPieceChars * 2 + 100); ++i)
        text += QStringLiteral("word%1").arg(i) + (i % 23 == 22 ? QStringLiteral("\n") : QStringLiteral(" "));
    return text + kEnd;
}

// Collects the whole visual tree depth first, because many pieces share one object name and the
// wanted one is picked by its text.
QList<QQuickItem *> findAll(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> out;
    if (!from)
        return out;
    if (from->objectName() == name)
        out << from;
    for (QQuickItem *child : from->childItems())
        out << findAll(child, name);
    return out;
}

// The piece holding the text's end is laid out and its last line lies inside the view.
bool lastLineInSight(QQuickItem *list)
{
    for (QQuickItem *piece : findAll(list, QStringLiteral("messageTextPiece"))) {
        if (!piece->isVisible() || !piece->property("text").toString().endsWith(kEnd))
            continue;
        // In list coordinates 0 is the view's top and height() its bottom. The line height is an
        // average: a piece 900 high with 45 lines gives 20. The line counts only when its bottom
        // and its top are both inside, with half a pixel for rounding.
        const qreal bottom = piece->mapToItem(list, QPointF(0, piece->height())).y();
        const qreal lineHeight = piece->height() / qMax(1, piece->property("lineCount").toInt());
        return bottom <= list->height() + 0.5 && bottom - lineHeight >= -0.5;
    }
    return false;
}

bool firstLineInSight(QQuickItem *list)
{
    for (QQuickItem *piece : findAll(list, QStringLiteral("messageTextPiece"))) {
        // At rest at the top, the first piece starts topMargin below the view's edge, so the
        // comparison is with the margin and not with 0.
        if (piece->isVisible() && piece->property("text").toString().startsWith(QLatin1String("word0 ")))
            return qAbs(piece->mapToItem(list, QPointF(0, 0)).y() - list->property("topMargin").toReal()) < 1;
    }
    return false;
}

void wheelDown(QQuickWindow *window, QQuickItem *over, int notches = 1)
{
    const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
    static ulong time = 1000;
    // A delta of 120 is one wheel notch, and a negative one scrolls down. The timestamp is static
    // and rises by 50 ms with each event, so no two events look simultaneous.
    QWheelEvent e(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    e.setTimestamp(time += 50);
    QGuiApplication::sendEvent(window, &e);
}

} // namespace

class TestReadMore : public QObject {
    Q_OBJECT
    std::unique_ptr<QQuickView> m_view;
    // Not owned: the sheet belongs to the QML root that the view holds, so cleanup() clears this
    // before the view goes.
    QObject *m_sheet = nullptr;

    QQuickItem *openSheet()
    {
        QMetaObject::invokeMethod(m_sheet, "openWith", Q_ARG(QVariant, longText()), Q_ARG(QVariant, QStringLiteral("Ravi")));
        QQuickItem *list = nullptr;
        // A timeout returns null even when the list was found, so a sheet that is only half open
        // fails the caller's QVERIFY.
        if (!QTest::qWaitFor(
                [&] {
                    list = findItem(m_view->contentItem(), QStringLiteral("messageTextPieces"));
                    return list && list->isVisible() && list->height() > 0 && m_sheet->property("opened").toBool();
                },
                5000))
            return nullptr;
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The text is laid out as several pieces, not one.
        MessageTextPieces pieces;
        pieces.setText(longText());
        QVERIFY(pieces.rowCount() > 2);
    }
    void init()
    {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        m_view->resize(800, 600);
        QQmlComponent component(m_view->engine());
        component.setData("import QtQuick\nimport Nolu.App\nItem { width: 800; height: 600\n"
                          "    property alias sheet: sheet\n    MessageTextSheet { id: sheet } }",
                          QUrl(QStringLiteral("qrc:/ReadMoreTest.qml")));
        QObject *root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        m_view->setContent(QUrl(), &component, root);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_sheet = root->property("sheet").value<QObject *>();
        QVERIFY(m_sheet);
    }
    void cleanup()
    {
        m_sheet = nullptr;
        m_view.reset();
    }

    void wheelReachesTheLastLine()
    {
        QQuickItem *list = openSheet();
        QVERIFY(list);
        // Without this check a text that fits at once would skip the loop and pass without any
        // scrolling.
        QVERIFY(!lastLineInSight(list));
        QQuickItem *piece = findItem(list, QStringLiteral("messageTextPiece"));
        QVERIFY(piece);
        // Over the text itself, a notch at a time.
        for (int i = 0; i < 400 && !lastLineInSight(list); ++i) {
            wheelDown(m_view.get(), list);
            QTest::qWait(10);
        }
        QTRY_VERIFY_WITH_TIMEOUT(lastLineInSight(list), 5000);
    }

    void keysReachTheLastLine_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::newRow("End") << int(Qt::Key_End) << 1;
        // 60 is a ceiling, since the loop stops at the last line; End gets a single press.
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 60;
    }
    void keysReachTheLastLine()
    {
        QFETCH(int, key);
        QFETCH(int, presses);
        QQuickItem *list = openSheet();
        QVERIFY(list);
        QVERIFY(!lastLineInSight(list));
        QVERIFY(firstLineInSight(list));
        for (int i = 0; i < presses && !lastLineInSight(list); ++i) {
            const qreal before = list->property("contentY").toReal();
            QTest::keyClick(m_view.get(), Qt::Key(key));
            // Each press must move the view or reach the end before the next one is sent, so a
            // dead key fails here.
            QTRY_VERIFY_WITH_TIMEOUT(lastLineInSight(list) || list->property("contentY").toReal() > before, 2000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(lastLineInSight(list), 5000);
        // Home goes back to the first line.
        QTest::keyClick(m_view.get(), Qt::Key_Home);
        QTRY_VERIFY_WITH_TIMEOUT(firstLineInSight(list), 2000);
    }

    void dragScrollsTheText()
    {
        QQuickItem *list = openSheet();
        QVERIFY(list);
        const QPoint from = list->mapToScene(QPointF(list->width() / 2, list->height() - 20)).toPoint();
        const QPoint to = list->mapToScene(QPointF(list->width() / 2, 20)).toPoint();
        for (int round = 0; round < 40 && !lastLineInSight(list); ++round) {
            const qreal before = list->property("contentY").toReal();
            QTest::mousePress(m_view.get(), Qt::LeftButton, {}, from);
            // Ten small moves make a drag instead of a jump. With from.y 480 and to.y 20, the
            // first step lands on 434.
            for (int step = 1; step <= 10; ++step)
                QTest::mouseMove(m_view.get(), from + (to - from) * step / 10, 20);
            QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, to, 20);
            QTRY_VERIFY_WITH_TIMEOUT(lastLineInSight(list) || list->property("contentY").toReal() > before + 50, 2000);
            // Waits out the flick after the release; a press during it would stop the motion
            // instead of starting a new drag.
            QTRY_VERIFY_WITH_TIMEOUT(!list->property("moving").toBool(), 5000);
        }
        QVERIFY(lastLineInSight(list));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestReadMore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readmore.moc"
