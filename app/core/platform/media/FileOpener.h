#pragma once

#include <QCoroTask>
#include <QString>

namespace nolu {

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
