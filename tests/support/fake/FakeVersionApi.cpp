// Update documents and installer downloads. The same routes answer on every
// fake, so a test runs two fakes as the API host and the second version host
// and overrides each one's answers. Paths outside "/api/v1" are logged and
// matched as "/.." + the path ("/../version.json").

#include "fake/FakeService.h"

namespace nolu::test::fake {

void registerVersionApi(FakeService &s)
{
    s.route("GET", QStringLiteral("/../version.json"), [&s](const ApiRequest &) {
        const QJsonValue doc = s.state().versionDocument;
        if (doc.isUndefined() || doc.isNull())
            return Reply::raw(404, QByteArray(), "text/plain");
        return Reply::json(200, doc);
    });
    // Also the about screen's "/app/version", read through the envelope.
    s.route("GET", QStringLiteral("/app/version"), [&s](const ApiRequest &) {
        const QJsonValue doc = s.state().versionDocument;
        if (doc.isUndefined() || doc.isNull())
            return FakeService::fail(404, QStringLiteral("No version published."), QStringLiteral("NOT_FOUND"));
        return FakeService::ok(doc);
    });
    s.route("GET", QStringLiteral("/../downloads/:name"), [&s](const ApiRequest &r) {
        const auto it = s.state().downloads.constFind(r.param(QStringLiteral("name")));
        if (it == s.state().downloads.constEnd())
            return Reply::raw(404, QByteArray(), "text/plain");
        return Reply::raw(200, *it, "application/octet-stream");
    });
}

} // namespace nolu::test::fake
