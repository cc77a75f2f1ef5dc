#pragma once

#include <QCoroTask>
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

namespace nolu {

struct DialogButton {
    QString id;
    QString label;
    QColor color;
};

struct DialogSpec {
    QString title;
    QString text;
    QColor background;
    QColor titleColor;
    QColor textColor;
    QList<DialogButton> buttons;
};

// Shows an alert dialog over the window of `context` and completes with the
// id of the button pressed, or an empty text when it was dismissed or could
// not be shown.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual QCoro::Task<QString> ask(QObject *context, DialogSpec spec) = 0;
};

DialogPresenter &dialogPresenterProvider();

// The QML dialog (ChoiceDialog.qml) in the context item's window.
class QmlDialogPresenter : public DialogPresenter {
public:
    QCoro::Task<QString> ask(QObject *context, DialogSpec spec) override;
};

namespace detail {
class DialogAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public Q_SLOTS:
    void choose(const QString &id) { Q_EMIT answered(id); }
Q_SIGNALS:
    void answered(const QString &id);
};
} // namespace detail

} // namespace nolu
