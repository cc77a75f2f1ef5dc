/*
 * Holds a single spec and the single-shot timer that ends it; there is no queue. show() overwrites
 * the spec and restarts the timer, while a timeout and the action both end in hideCurrent(). The
 * spec stays in place after hiding, so showing() tells whether a bar is up, not an empty message.
 */
#include "core/ui/SnackBarHost.h"

#include "core/di/Container.h"

namespace nolu {

SnackBarHost &snackBarHostProvider()
{
    return Container::instance().resolve<SnackBarHost>([] { return std::make_unique<SnackBarHost>(nullptr); });
}

SnackBarHost *SnackBarHost::create(QQmlEngine *, QJSEngine *)
{
    auto *h = &snackBarHostProvider();
    QJSEngine::setObjectOwnership(h, QJSEngine::CppOwnership);
    return h;
}

SnackBarHost::SnackBarHost(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
}

void SnackBarHost::show(SnackBarSpec spec)
{
    m_timer.stop();
    m_spec = std::move(spec);
    m_showing = true;
    // Lets listeners tell two identical messages in a row apart, as no other property would
    // differ.
    ++m_serial;
    // At a scale of 0.01, 4000 ms become 40, while 50 ms truncate to 0 and are raised to 1.
    m_timer.start(qMax(1, int(m_spec.durationMs * m_timeScale)));
    Q_EMIT currentChanged();
}

void SnackBarHost::showSnackBar(const QVariantMap &map, const QJSValue &onAction)
{
    SnackBarSpec spec;
    spec.message = map.value(QStringLiteral("message")).toString();
    spec.durationMs = map.value(QStringLiteral("durationMs"), 4000).toInt();
    spec.background = map.value(QStringLiteral("background")).value<QColor>();
    spec.textColor = map.value(QStringLiteral("textColor")).value<QColor>();
    spec.actionLabel = map.value(QStringLiteral("actionLabel")).toString();
    spec.actionIcon = map.value(QStringLiteral("actionIcon")).toString();
    if (onAction.isCallable())
        spec.onAction = [onAction]() mutable { onAction.call(); };
    show(std::move(spec));
}

void SnackBarHost::hideCurrent()
{
    m_timer.stop();
    if (!m_showing)
        return;
    m_showing = false;
    Q_EMIT currentChanged();
}

void SnackBarHost::triggerAction()
{
    if (!m_showing)
        return;
    // Copied and run after hiding, so an action may show a new snack bar: it is not hidden at
    // once, and replacing m_spec does not destroy the running function.
    auto action = m_spec.onAction;
    hideCurrent();
    if (action)
        action();
}

} // namespace nolu
