#include "features/chat/ui/unsaved/DirectUnsavedChatOpener.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcUnsavedOpener, "nolu.unsaved")

namespace nolu {

QObject *showDirectUnsavedChatDialog(QObject *context)
{
    auto *item = qobject_cast<QQuickItem *>(context);
    QQuickWindow *window = item ? item->window() : qobject_cast<QQuickWindow *>(context);
    QQmlEngine *engine = item ? qmlEngine(item) : qmlEngine(context);
    if (!window || !engine) {
        qCWarning(lcUnsavedOpener) << "no window to show the dialog in";
        return nullptr;
    }
    QQmlComponent component(engine,
                            QUrl(QStringLiteral("qrc:/Nolu/App/features/chat/widgets/DirectUnsavedChatDialog.qml")));
    // The popup goes to the window's overlay by itself; the content item only places it.
    QObject *dialog = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())}});
    if (!dialog) {
        qCWarning(lcUnsavedOpener) << component.errorString();
        return nullptr;
    }
    dialog->setParent(window->contentItem());
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    // Queued: the popup still runs its own close handlers when the signal comes.
    QObject::connect(dialog, SIGNAL(closed()), dialog, SLOT(deleteLater()), Qt::QueuedConnection);
    QMetaObject::invokeMethod(dialog, "show");
    return dialog;
}

} // namespace nolu
