#pragma once

// The update check the home screen starts 3 s after it opens. The shell
// installs the update service here at start; the placeholder checks nothing
// (tests that run without the shell).

#include <QCoroTask>

class QQuickItem;

namespace nolu {

class UpdateCheckPort {
public:
    virtual ~UpdateCheckPort() = default;
    // Lets no error out; a silent check shows only an update sheet.
    virtual QCoro::Task<> checkForUpdate(QQuickItem *context, bool silent) = 0;
};

class PlaceholderUpdateCheck : public UpdateCheckPort {
public:
    QCoro::Task<> checkForUpdate(QQuickItem *, bool) override { co_return; }
};

} // namespace nolu

namespace nolu {
// The check the home screen calls: the placeholder until the update service
// puts itself in place.
UpdateCheckPort &updateCheckProvider();
void setUpdateCheck(UpdateCheckPort *check);
} // namespace nolu
