#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nolu::engine {

// The system share sheet. Calls never throw: false means nothing was shared.
class SharePlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "share";

    virtual bool isAvailable() const = 0;
    virtual QCoro::Task<bool> shareText(QString text, QString subject) = 0;
    virtual QCoro::Task<bool> shareFiles(QStringList paths, QString text) = 0;
    // True where "shared" means put on the clipboard (no share sheet): the
    // caller then tells the user it was copied.
    virtual bool copiesToClipboard() const { return false; }
};

} // namespace nolu::engine
