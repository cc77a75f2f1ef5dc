#pragma once

#include "engine/plugins/FileSelectorPlugin.h"

namespace nolu::test {

// Answers the file dialogs with scripted paths and records what was asked.
class FakeFileSelector : public nolu::engine::FileSelectorPlugin {
    Q_OBJECT
public:
    using FileSelectorPlugin::FileSelectorPlugin;

    struct Call {
        QString kind; // "open", "openMany", "save", "directory"
        QList<nolu::engine::FileTypeGroup> acceptedTypes;
        QString initialDirectory;
        QString suggestedName;
        QString confirmButtonText;
        QString title;
    };

    QCoro::Task<std::optional<QString>> openFile(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                 QString initialDirectory, QString confirmButtonText) override;
    QCoro::Task<QStringList> openFiles(QList<nolu::engine::FileTypeGroup> acceptedTypes, QString initialDirectory,
                                       QString confirmButtonText) override;
    QCoro::Task<std::optional<QString>> getSaveLocation(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                        QString initialDirectory, QString suggestedName,
                                                        QString confirmButtonText, QString dialogTitle) override;
    QCoro::Task<std::optional<QString>> getDirectoryPath(QString initialDirectory, QString confirmButtonText) override;

    // The answers; none means the user cancelled.
    std::optional<QString> openAnswer;
    QStringList openManyAnswer;
    std::optional<QString> saveAnswer;
    std::optional<QString> directoryAnswer;
    QList<Call> calls;
};

} // namespace nolu::test
