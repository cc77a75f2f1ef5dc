// Two modes for bench/update/run.sh:
//   serve <file> <port-file>   a plain HTTP server on 127.0.0.1 that streams
//                              <file> to every GET (its own process, so the
//                              client being timed does not share its thread)
//   fetch <url> <sha256> <dir> the update sheet's download and verification of
//                              <url> into <dir>; exit 0 once the file verified
//   idle-sheet <seconds>       the update sheet on screen, offered and idle:
//                              prints the process's CPU over <seconds> in
//                              percent of one core (idle_sheet_cpu_pct=...)

#include "BenchClient.h"
#include "features/settings/data/update/UpdateService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>


using namespace nolu;

namespace {

// Answers each connection once and then closes it. Runs until the event loop is ended from
// outside, and returns 2 if it cannot listen or cannot write the port file.
int serve(const QString &path, const QString &portFile)
{
    auto *server = new QTcpServer;
    // Port 0 lets the system choose a free port, so the number is known only after this call.
    if (!server->listen(QHostAddress::LocalHost, 0))
        return 2;
    QFile out(portFile);
    if (!out.open(QIODevice::WriteOnly))
        return 2;
    // Written after listening has begun, so whoever reads the port can connect at once.
    out.write(QByteArray::number(server->serverPort()));
    out.close();
    QObject::connect(server, &QTcpServer::newConnection, server, [server, path] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            // Request and file belong to one connection. The lambdas connected to the socket share
            // them, and they are freed when the socket is deleted.
            auto request = std::make_shared<QByteArray>();
            auto file = std::make_shared<QFile>(path);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request, file] {
                request->append(socket->readAll());
                // The request may arrive in pieces, so nothing is sent before the blank line that
                // ends its headers. An open file means that the answer has begun, and later bytes
                // must not start a second one.
                if (!request->contains("\r\n\r\n") || file->isOpen())
                    return;
                if (!file->open(QIODevice::ReadOnly)) {
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                    return;
                }
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                              + QByteArray::number(file->size()) + "\r\nConnection: close\r\n\r\n");
                // Tops up the socket's buffer in 1 MiB steps while it holds less than 4 MiB, so a
                // large file is never read into memory whole: at 3.5 MiB one more step makes 4.5
                // MiB, and then it waits. It closes the connection only when the file is at its
                // end and the buffer is empty.
                const auto pump = [socket, file] {
                    while (socket->bytesToWrite() < 4 * 1024 * 1024 && !file->atEnd())
                        socket->write(file->read(1024 * 1024));
                    if (file->atEnd() && socket->bytesToWrite() == 0)
                        socket->disconnectFromHost();
                };
                // Each time bytes leave the buffer the pump runs again, until the file is through.
                // The direct call below fills the buffer for the first time.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
                pump();
            });
        }
    });
    return QCoreApplication::exec();
}

// Refuses both ways of opening an installer, so the bench never runs the file it has downloaded.
class NoLauncher : public InstallerLauncher {
public:
    QCoro::Task<bool> start(QString) override { co_return false; }
    QCoro::Task<bool> openWithDefault(QString) override { co_return false; }
};

int fetch(const QString &url, const QString &sha, const QString &dir)
{
    const QUrl u(url);
    // Scheme, host and port of the download address. Both service origins are set to it below, so
    // the bench's own server takes their place.
    const QString origin = u.scheme() + QStringLiteral("://") + u.authority();
    UpdateDeps deps = UpdateDeps::system();
    deps.apiOrigin = [origin] { return origin; };
    deps.versionHost = [origin] { return origin; };
    deps.installerFolder = [dir] { return dir; };
    // Static because the function below hands out a reference to it, which has to stay valid for
    // as long as the controller may ask.
    static NoLauncher launcher;
    deps.launcher = []() -> InstallerLauncher & { return launcher; };
    UpdateOffer offer{QStringLiteral("bench"), 2, url, sha, QString(), false};
    UpdateSheetController sheet(offer, deps);
    // Returned if the event loop ends with neither a verified file nor an error.
    int code = 3;
    // The signal also comes for changes in between, which are ignored. Only the ready phase or an
    // error text ends the loop.
    QObject::connect(&sheet, &UpdateSheetController::changed, &sheet, [&] {
        if (sheet.phase() == UpdateSheetController::Phase::ReadyToInstall) {
            code = 0;
            QCoreApplication::quit();
        } else if (!sheet.errorText().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(sheet.errorText()));
            code = 1;
            QCoreApplication::quit();
        }
    });
    // Started from inside the event loop: a quit() called before exec() has no effect, so an error
    // raised at once would otherwise leave the process waiting.
    QTimer::singleShot(0, &sheet, [&] { sheet.startDownload(); });
    QCoreApplication::exec();
    return code;
}

// Shows the real sheet over an empty page, lets it settle for 1.5 s, then counts frames and CPU
// time until the given seconds are over. With 10 seconds the process quits after about 11.5.
// Returns 2 if the page or the sheet cannot be created.
int idleSheet(int seconds)
{
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.resize(900, 700);
    QQmlComponent page(view.engine());
    page.setData("import QtQuick\nItem { width: 900; height: 700 }", QUrl());
    auto *root = qobject_cast<QQuickItem *>(page.create());
    if (!root)
        return 2;
    view.setContent(QUrl(), &page, root);
    view.show();
    UpdateDeps deps = UpdateDeps::system();
    static NoLauncher launcher;
    deps.launcher = []() -> InstallerLauncher & { return launcher; };
    // Only something for the sheet to show: this function never starts the download.
    UpdateOffer offer{QStringLiteral("1.1.0"), 11, QStringLiteral("http://127.0.0.1:9/setup.exe"), QString(64, u'0'),
                      QStringLiteral("Faster start-up.\nFewer surprises."), false};
    UpdateSheetController controller(offer, deps);
    QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/Nolu/App/features/settings/widgets/UpdateSheet.qml")));
    QObject *sheet = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(view.contentItem())},
         {QStringLiteral("controller"), QVariant::fromValue<QObject *>(&controller)}});
    if (!sheet) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    // Its entrance ends first; then only what the idle sheet draws by itself counts.
    int frames = 0;
    QTimer::singleShot(1500, &view, [&] {
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
        // Shared with the inner timer, because this lambda has returned long before the measured
        // time is over.
        auto cpu = std::make_shared<nolu::bench::CpuWindow>();
        cpu->start();
        QTimer::singleShot(seconds * 1000, &view, [cpu, &frames] {
            std::printf("frames=%d\nidle_sheet_cpu_pct=%.2f\n", frames, cpu->pct());
            QCoreApplication::quit();
        });
    });
    QCoreApplication::exec();
    // The sheet holds a pointer to the controller, a local of this function, so it has to go
    // first.
    delete sheet;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Decided from the raw arguments, before any application object exists: a process can have
    // only one, and this mode needs the GUI kind while the other two work without a display.
    if (argc == 3 && QByteArray(argv[1]) == "idle-sheet") {
        QGuiApplication app(argc, argv);
        return idleSheet(QByteArray(argv[2]).toInt());
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"serve")
        return serve(args[2], args[3]);
    if (args.size() == 5 && args[1] == u"fetch")
        return fetch(args[2], args[3], args[4]);
    std::fprintf(stderr, "usage: nolu_update_bench serve <file> <port-file> | fetch <url> <sha256> <dir>\n");
    return 2;
}
