#include "core/permissions/ChoiceDialog.h"

#include "core/di/Container.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantList>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcDialogs, "nolu.dialogs")

namespace nolu {

QCoro::Task<QString> QmlDialogPresenter::ask(QObject *context, DialogSpec spec)
{
    auto *item = qobject_cast<QQuickItem *>(context);
    QQmlEngine *engine = item ? qmlEngine(item) : nullptr;
    if (!item || !item->window() || !engine) {
        qCWarning(lcDialogs) << "no window to show the dialog in";
        co_return QString();
    }
    QVariantList buttons;
    for (const auto &b : spec.buttons)
        buttons << QVariantMap{{QStringLiteral("id"), b.id}, {QStringLiteral("label"), b.label}, {QStringLiteral("color"), b.color}};

    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nolu/App/core/permissions/ChoiceDialog.qml")));
    if (!component.isReady()) {
        qCWarning(lcDialogs) << component.errorString();
        co_return QString();
    }
    QPointer<QObject> dialog = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(item->window()->contentItem())},
         {QStringLiteral("titleText"), spec.title},
         {QStringLiteral("bodyText"), spec.text},
         {QStringLiteral("backgroundColor"), spec.background},
         {QStringLiteral("titleColor"), spec.titleColor},
         {QStringLiteral("bodyColor"), spec.textColor},
         {QStringLiteral("buttons"), buttons}});
    if (!dialog) {
        qCWarning(lcDialogs) << component.errorString();
        co_return QString();
    }
    // Owned by the screen: closing the screen closes the dialog.
    dialog->setParent(item);
    detail::DialogAnswer answer;
    QObject::connect(dialog, SIGNAL(chosen(QString)), &answer, SLOT(choose(QString)));
    QObject::connect(dialog, &QObject::destroyed, &answer, [&answer] { answer.choose(QString()); });
    QMetaObject::invokeMethod(dialog, "open");
    const QString id = co_await qCoro(&answer, &detail::DialogAnswer::answered);
    if (dialog)
        dialog->deleteLater();
    co_return id;
}

DialogPresenter &dialogPresenterProvider()
{
    return Container::instance().resolve<DialogPresenter>([] { return std::make_unique<QmlDialogPresenter>(); });
}

} // namespace nolu
