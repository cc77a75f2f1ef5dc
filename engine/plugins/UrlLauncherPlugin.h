#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUrl>

namespace nolu::engine {

// Opens web and mail addresses in the user's browser or mail program.
class UrlLauncherPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "url_launcher";

    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    // True when the address was handed to the system.
    virtual QCoro::Task<bool> launch(QUrl url) = 0;
};

} // namespace nolu::engine
