#pragma once

#include <QCoroTask>
#include <QString>

namespace nolu {

// What a person is told when the system has nothing to open a file with.
inline const QString kNoApplication = QStringLiteral("No application can open this file");

struct OpenResult {
    bool ok = false;
    QString message; // why it failed, for the user
};

// Opens a file with the application the system has for its type.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual QCoro::Task<OpenResult> open(QString path) = 0;
};

FileOpener &fileOpenerProvider();

} // namespace nolu
