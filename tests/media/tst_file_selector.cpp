#include "plugins/file_selector/QuickFileSelector.h"

#include <QDir>
#include <functional>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using nolu::engine::FileTypeGroup;
using nolu::plugins::QuickFileSelector;

Q_DECLARE_METATYPE(QList<FileTypeGroup>)

namespace {
template <typename T> struct Outcome {
    std::optional<T> value;
    bool done = false;
};
template <typename T> QCoro::Task<> collect(QCoro::Task<T> task, Outcome<T> *out)
{
    out->value = co_await std::move(task);
    out->done = true;
}
} // namespace

class TestFileSelector : public QObject {
    Q_OBJECT
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<QuickFileSelector> m_selector;
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init()
    {
        m_view = std::make_unique<QQuickView>();
        QQmlComponent root(m_view->engine());
        root.setData("import QtQuick\nItem { width: 800; height: 600 }\n", QUrl());
        m_view->setContent(QUrl(), &root, root.create());
        m_view->resize(800, 600);
        m_view->show();
        m_selector = std::make_unique<QuickFileSelector>(m_view->engine(), m_view.get());
    }
    void cleanup()
    {
        m_selector.reset();
        m_view.reset();
    }

    void saveDialogProposesNameAndTitle()
    {
        Outcome<std::optional<QString>> out;
        collect(m_selector->getSaveLocation({{QStringLiteral("Images"), {QStringLiteral("jpg")}, {}}}, m_dir.path(),
                                            QStringLiteral("nolu_photo_1.jpg"), QStringLiteral("Save"),
                                            QStringLiteral("Save As...")),
                &out);
        QObject *dialog = m_selector->currentDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Save As..."));
        QCOMPARE(dialog->property("fileMode").toInt(), 2);
        QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("Save"));
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("Images (*.jpg)")});
        QCOMPARE(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("nolu_photo_1.jpg"));
        QTRY_VERIFY(dialog->property("visible").toBool());
        // Accepting the proposal gives the proposed name in the initial folder.
        const QString chosen = QDir(m_dir.path()).absoluteFilePath(QStringLiteral("nolu_photo_1.jpg"));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(out.done);
        QCOMPARE(out.value->value_or(QStringLiteral("<none>")), chosen);
        QTRY_VERIFY(!m_selector->currentDialog());
    }

    // A name typed in Qt's own save dialog lands in the dialog's folder.
    void typedNameIsTheSavedFile()
    {
        Outcome<std::optional<QString>> out;
        collect(m_selector->getSaveLocation({}, m_dir.path(), QStringLiteral("proposed.pdf"), {}, {}), &out);
        QObject *dialog = m_selector->currentDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QQuickItem *field = nullptr;
        const std::function<QQuickItem *(QQuickItem *)> find = [&find](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == QLatin1String("fileNameTextField"))
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = find(child))
                    return found;
            return nullptr;
        };
        QTRY_VERIFY((field = find(m_view->contentItem())));
        QVERIFY(field->isVisible());
        field->setProperty("text", QStringLiteral("typed #1.pdf"));
        QVERIFY(QMetaObject::invokeMethod(field, "editingFinished"));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(out.done);
        QCOMPARE(out.value->value_or(QStringLiteral("<none>")),
                 QDir(m_dir.path()).absoluteFilePath(QStringLiteral("typed #1.pdf")));
    }

    void cancelGivesNone()
    {
        Outcome<std::optional<QString>> out;
        collect(m_selector->openFile({}, m_dir.path(), {}), &out);
        QObject *dialog = m_selector->currentDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("fileMode").toInt(), 0);
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(out.done);
        QCOMPARE(*out.value, std::nullopt);
    }

    void folderDialog()
    {
        Outcome<std::optional<QString>> out;
        collect(m_selector->getDirectoryPath(m_dir.path(), {}), &out);
        QObject *dialog = m_selector->currentDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("currentFolder").toUrl().toLocalFile(), QDir(m_dir.path()).absolutePath());
        dialog->setProperty("selectedFolder", QUrl::fromLocalFile(m_dir.path()));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(out.done);
        QCOMPARE(*out.value, std::optional<QString>(m_dir.path()));
    }

    void nameFilters_data()
    {
        QTest::addColumn<QList<FileTypeGroup>>("groups");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("none") << QList<FileTypeGroup>{} << QStringList{};
        QTest::newRow("extensions") << QList<FileTypeGroup>{{QStringLiteral("Docs"), {QStringLiteral("pdf"), QStringLiteral("txt")}, {}}}
                                    << QStringList{QStringLiteral("Docs (*.pdf *.txt)")};
        QTest::newRow("mime adds patterns") << QList<FileTypeGroup>{{QStringLiteral("PNG"), {QStringLiteral("png")}, {QStringLiteral("image/png")}}}
                                            << QStringList{QStringLiteral("PNG (*.png)")};
        QTest::newRow("no label") << QList<FileTypeGroup>{{QString(), {QStringLiteral("gif")}, {}}}
                                  << QStringList{QStringLiteral("*.gif (*.gif)")};
        QTest::newRow("empty group skipped") << QList<FileTypeGroup>{{QStringLiteral("X"), {}, {}}} << QStringList{};
    }
    void nameFilters()
    {
        QFETCH(QList<FileTypeGroup>, groups);
        QFETCH(QStringList, filters);
        QCOMPARE(QuickFileSelector::nameFilters(groups), filters);
    }
};

QTEST_MAIN(TestFileSelector)
#include "tst_file_selector.moc"
