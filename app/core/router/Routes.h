#pragma once

// Builders of the paths that carry an id. The id is percent-encoded as one
// path segment, so it can never add a segment, a query or a fragment; the
// route table decodes it again on match.

#include <QString>

namespace nolu {

class Routes {
public:
    static QString chatPath(const QString &conversationId) { return withId(u"/chat/", conversationId); }
    static QString callPath(const QString &callId) { return withId(u"/call/", callId); }
    static QString groupCallPath(const QString &callId) { return withId(u"/group-call/", callId); }
    static QString profilePath(const QString &userId) { return withId(u"/profile/", userId); }
    static QString groupInfoPath(const QString &groupId) { return withId(u"/groups/", groupId); }
    static QString incomingCallPath(const QString &callId) { return withId(u"/incoming-call/", callId); }

    static QString encodeSegment(const QString &value);

private:
    static QString withId(QStringView prefix, const QString &id) { return prefix.toString() + encodeSegment(id); }
};

} // namespace nolu
