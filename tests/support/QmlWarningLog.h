#pragma once

// Collects every warning that names QML while a test runs, for the tests that
// drive the whole shell: a warning there is a failure.

#include <QStringList>
#include <QtGlobal>

namespace nolu::test {

class QmlWarningLog {
public:
    static void install() { previous() = qInstallMessageHandler(collect); }
    static void uninstall() { qInstallMessageHandler(previous()); }
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type >= QtWarningMsg && (message.contains(QLatin1String(".qml")) || message.contains(QLatin1String("QML"))))
            warnings() << message;
        if (previous())
            previous()(type, context, message);
    }
};

} // namespace nolu::test
