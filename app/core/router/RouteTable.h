#pragma once

// The application's routes in matching order, the redirect and the
// page-not-found page. Pure functions of their inputs, so the table is tested
// without any view.

#include "core/router/AuthStatus.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace nolu {

// A location split the way the table reads it.
struct ParsedLocation {
    QString full;         // as given (path and query)
    QString path;         // percent-encoded path, without query and fragment
    QStringList segments; // encoded segments of the path
    QUrlQuery query;

    static ParsedLocation parse(const QString &location);
};

struct RouteContext {
    QHash<QString, QString> params; // decoded path parameters
    QUrlQuery query;
    QVariantMap extras;
    QString location;

    QString param(const QString &name) const { return params.value(name); }
    // Decoded query value, or null when absent.
    std::optional<QString> queryValue(const QString &key) const;
};

struct RouteDef {
    QString pattern;
    QString screen; // the screen's type name
    QString file;   // the screen's QML file, relative to the module root
    std::function<QVariantMap(const RouteContext &)> arguments;
};

struct RouteMatch {
    QString location;
    QString screen;
    QString file;
    QVariantMap arguments;
    bool notFound = false;
};

class RouteTable {
public:
    static const std::vector<RouteDef> &routes();
    static inline const QStringList kPublicRoutes = {
        QStringLiteral("/welcome"),
        QStringLiteral("/login"),
        QStringLiteral("/register"),
        QStringLiteral("/auth/desktop-link"),
        QStringLiteral("/join"),
        QStringLiteral("/invite"),
    };

    // The first route matching the location's path, with its screen arguments;
    // the page-not-found page when none matches.
    static RouteMatch match(const QString &location, const QVariantMap &extras = {});

    // Where the redirect sends a navigation to `path` (without query), or none.
    static std::optional<QString> redirect(AuthKind kind, const QString &path);

    static RouteMatch notFound(const QString &location);
    static QString notFoundText(const QString &location);
};

} // namespace nolu
