#pragma once

// The navigator outside any screen: services that open pages or show notices
// (notifications, sharing) reach the router and the page on top through it.

#include "core/router/Router.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace nolu {

class RootNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickItem *currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
public:
    explicit RootNavigator(Router &router, QObject *parent = nullptr) : QObject(parent), m_router(router) {}

    Router &router() const { return m_router; }
    // The page item on top of the view (null before the view shows one).
    QQuickItem *currentPage() const { return m_page.data(); }
    void setCurrentPage(QQuickItem *page)
    {
        if (m_page == page)
            return;
        m_page = page;
        Q_EMIT currentPageChanged();
    }

    static RootNavigator *create(QQmlEngine *, QJSEngine *);

Q_SIGNALS:
    void currentPageChanged();

private:
    Router &m_router;
    QPointer<QQuickItem> m_page;
};

RootNavigator &rootNavigatorKey();

} // namespace nolu
