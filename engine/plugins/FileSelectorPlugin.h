#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu::engine {

// One group of accepted files in an open or save dialog.
struct FileTypeGroup {
    QString label;
    QStringList extensions; // without the dot
    QStringList mimeTypes;
};

// File and folder choosing. Every call completes with no value when the
// user cancels.
class FileSelectorPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "file_selector";

    virtual QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> acceptedTypes, QString initialDirectory,
                                                         QString confirmButtonText) = 0;
    virtual QCoro::Task<QStringList> openFiles(QList<FileTypeGroup> acceptedTypes, QString initialDirectory,
                                               QString confirmButtonText) = 0;
    // `dialogTitle` empty: the platform's own title.
    virtual QCoro::Task<std::optional<QString>> getSaveLocation(QList<FileTypeGroup> acceptedTypes,
                                                                QString initialDirectory, QString suggestedName,
                                                                QString confirmButtonText,
                                                                QString dialogTitle = QString()) = 0;
    virtual QCoro::Task<std::optional<QString>> getDirectoryPath(QString initialDirectory,
                                                                 QString confirmButtonText) = 0;
};

} // namespace nolu::engine
