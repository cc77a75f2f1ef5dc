/*
 * Builds request paths by joining fixed text with ids that have passed through segment(), the
 * single place where escaping is done. Each result starts with a slash and leaves out the base
 * address, the query and the HTTP verb, which are ApiClient's side of the request. The class holds
 * no state, so its functions can be called in any order.
 */
#pragma once

// API paths that carry an id. Each id becomes exactly one path segment
// (percent-encoded), so an id can never reach another endpoint.

#include <QString>

namespace nolu {

class ApiEndpoints {
public:
    // Expects the raw id: "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E", while an already
    // encoded "a%2Fb" would be encoded again to "a%252Fb". An empty id gives an empty segment.
    static QString segment(const QString &id);

    static QString mediaById(const QString &id) { return "/media/" + segment(id); }
    static QString userById(const QString &id) { return "/users/" + segment(id); }
    static QString group(const QString &id) { return "/groups/" + segment(id); }
    static QString status(const QString &id) { return "/statuses/" + segment(id); }
    static QString statusViewers(const QString &id) { return "/statuses/" + segment(id) + "/viewers"; }
    static QString conversation(const QString &id) { return "/conversations/" + segment(id); }
    static QString typing(const QString &id) { return "/conversations/" + segment(id) + "/typing"; }
    static QString clearChat(const QString &id) { return "/conversations/" + segment(id) + "/clear"; }
    static QString messageDelete(const QString &id) { return "/messages/" + segment(id); }
    static QString messageStatus(const QString &id) { return "/messages/" + segment(id) + "/status"; }
    static QString groupMembers(const QString &id) { return "/groups/" + segment(id) + "/members"; }
    // Both ids are plain strings, so the compiler won't notice them swapped: the group comes
    // first, then the member.
    static QString groupKick(const QString &id, const QString &userId)
    {
        return "/groups/" + segment(id) + "/members/" + segment(userId);
    }
    static QString groupLeave(const QString &id) { return "/groups/" + segment(id) + "/leave"; }
    static QString groupAvatar(const QString &id) { return "/groups/" + segment(id) + "/avatar"; }
    static QString deviceRevoke(const QString &id) { return "/auth/devices/" + segment(id); }
    static QString callById(const QString &id) { return "/calls/" + segment(id); }
    static QString callAnswer(const QString &id) { return "/calls/" + segment(id) + "/answer"; }
    static QString callState(const QString &id) { return "/calls/" + segment(id) + "/state"; }
    static QString callIce(const QString &id) { return "/calls/" + segment(id) + "/ice"; }
    static QString groupCallById(const QString &id) { return "/calls/group/" + segment(id); }
    static QString groupCallJoin(const QString &id) { return "/calls/group/" + segment(id) + "/join"; }
    static QString groupCallLeave(const QString &id) { return "/calls/group/" + segment(id) + "/leave"; }
    // Keyed by the conversation, unlike the group call paths above, which take the call's own id.
    static QString groupCallActive(const QString &conversationId)
    {
        return "/calls/group/active/" + segment(conversationId);
    }
};

} // namespace nolu
