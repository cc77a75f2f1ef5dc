// The reference: a bare Qt Quick window with one Controls page holding a
// 1000-row list, started the way nolu_app starts its view.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setTitle(QStringLiteral("Bare window"));
    view.setPosition(10, 10);
    view.resize(1280, 720);
    view.setSource(QUrl(QStringLiteral("qrc:/bench/BarePage.qml")));
    if (view.status() == QQuickView::Error)
        return 1;
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [] {
            static bool reported = false;
            if (!reported) {
                reported = true;
                std::fprintf(stderr, "nolu-first-frame\n");
                std::fflush(stderr);
            }
        },
        Qt::QueuedConnection);
    view.show();
    return app.exec();
}
