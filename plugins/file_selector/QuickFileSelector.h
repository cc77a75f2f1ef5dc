#pragma once

#include "engine/plugins/FileSelectorPlugin.h"

#include <QPointer>
#include <QUrl>

class QQmlEngine;
class QWindow;

namespace nolu::plugins {

// Open, save and folder dialogs of QtQuick.Dialogs (the platform's native
// dialog where Qt has one, Qt's own otherwise), driven from C++.
class QuickFileSelector : public nolu::engine::FileSelectorPlugin {
    Q_OBJECT
public:
    QuickFileSelector(QQmlEngine *engine, QWindow *window, QObject *parent = nullptr);

    QCoro::Task<std::optional<QString>> openFile(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                 QString initialDirectory, QString confirmButtonText) override;
    QCoro::Task<QStringList> openFiles(QList<nolu::engine::FileTypeGroup> acceptedTypes, QString initialDirectory,
                                       QString confirmButtonText) override;
    QCoro::Task<std::optional<QString>> getSaveLocation(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                        QString initialDirectory, QString suggestedName,
                                                        QString confirmButtonText, QString dialogTitle) override;
    QCoro::Task<std::optional<QString>> getDirectoryPath(QString initialDirectory, QString confirmButtonText) override;

    // The dialog on screen, if any.
    QObject *currentDialog() const { return m_current; }

    // "Label (*.a *.b)" filters; mime types add their file patterns.
    static QStringList nameFilters(const QList<nolu::engine::FileTypeGroup> &groups);

private:
    enum class Mode {
        Open = 0,
        OpenMany = 1,
        Save = 2,
        Folder = 3
    };
    // The folder a dialog opens in: the one asked for when it exists, else
    // Downloads for a save and the home folder for the others.
    static QString startFolder(Mode mode, const QString &asked);
    QCoro::Task<QList<QUrl>> run(Mode mode, QList<nolu::engine::FileTypeGroup> types, QString initialDirectory,
                                 QString suggestedName, QString acceptLabel, QString title);

    QPointer<QQmlEngine> m_engine;
    QPointer<QWindow> m_window;
    QPointer<QObject> m_current;
};

namespace detail {
class DialogWaiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public Q_SLOTS:
    void accept() { Q_EMIT done(true); }
    void reject() { Q_EMIT done(false); }
Q_SIGNALS:
    void done(bool accepted);
};
} // namespace detail

} // namespace nolu::plugins
