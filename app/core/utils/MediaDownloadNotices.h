#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <functional>

namespace nolu {

// A snack bar the media operations ask for. An action with no callback
// only hides the snack bar; every action hides it.
struct SnackNotice {
    SnackNotice() = default;
    SnackNotice(QString t, QColor bg, int duration = 4000) : text(std::move(t)), background(bg), durationMs(duration) {}
    QString text;
    QColor background;
    int durationMs = 4000;
    QString actionLabel;
    QString actionIcon; // the action drawn as this icon instead of a label
    QColor actionColor;
    std::function<void()> action;
};

class SnackPresenter {
public:
    virtual ~SnackPresenter() = default;
    // `context` is the screen that asks; the host shows the snack bar in its window.
    virtual void show(QObject *context, const SnackNotice &notice) = 0;
};

// Hands each notice to whoever listens (the app shell's snack bar host).
class SignalSnackPresenter : public QObject, public SnackPresenter {
    Q_OBJECT
public:
    void show(QObject *context, const SnackNotice &notice) override { Q_EMIT requested(context, notice); }
Q_SIGNALS:
    void requested(QObject *context, const nolu::SnackNotice &notice);
};

SnackPresenter &snackPresenterProvider();

// Records what was shown.
class FakeSnackPresenter : public SnackPresenter {
public:
    void show(QObject *, const SnackNotice &notice) override { shown << notice; }
    QList<SnackNotice> shown;
};

} // namespace nolu
