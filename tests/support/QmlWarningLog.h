#pragma once

// Collects the warnings a test keeps while it runs (installed as Qt's message
// handler, passing every message on); a kept warning there is a failure.

#include <QStringList>
#include <QtGlobal>

namespace nolu::test {

template <bool (*Keep)(const QString &)>
class WarningWatch {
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
        if (type >= QtWarningMsg && Keep(message))
            warnings() << message;
        if (previous())
            previous()(type, context, message);
    }
};

inline bool namesQml(const QString &message)
{
    return message.contains(QLatin1String(".qml")) || message.contains(QLatin1String("QML"));
}

// Every warning that names QML, for the tests that drive the whole shell.
using QmlWarningLog = WarningWatch<namesQml>;

} // namespace nolu::test
