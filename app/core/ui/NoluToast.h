#pragma once

// Short floating notices in four kinds, each with its colour, icon and
// display time, shown through the shared snack-bar host.

#include "core/ui/SnackBarHost.h"

namespace nolu {

class NoluToast : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum class Kind {
        Info,
        Success,
        Warning,
        Error
    };
    Q_ENUM(Kind)

    static int durationFor(Kind kind);
    static QColor backgroundFor(Kind kind);

    static void show(SnackBarHost &host, const QString &message, int durationMs, Kind kind);
    static void info(SnackBarHost &host, const QString &message) { show(host, message, durationFor(Kind::Info), Kind::Info); }
    static void success(SnackBarHost &host, const QString &message) { show(host, message, durationFor(Kind::Success), Kind::Success); }
    static void warning(SnackBarHost &host, const QString &message) { show(host, message, durationFor(Kind::Warning), Kind::Warning); }
    static void error(SnackBarHost &host, const QString &message) { show(host, message, durationFor(Kind::Error), Kind::Error); }

    // QML forms on the shared host.
    Q_INVOKABLE void info(const QString &message) { info(snackBarHostProvider(), message); }
    Q_INVOKABLE void success(const QString &message) { success(snackBarHostProvider(), message); }
    Q_INVOKABLE void warning(const QString &message) { warning(snackBarHostProvider(), message); }
    Q_INVOKABLE void error(const QString &message) { error(snackBarHostProvider(), message); }
};

} // namespace nolu
