#pragma once

// In-memory state of the fake service. Each API area keeps its records here
// so areas can read each other's data (a message names a user, an event feed
// carries what other areas produced).

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace nolu::test {

struct FakeUser {
    QString id;
    QString username;
    QString displayName;
    QString email;
    QString phone; // ten national digits, or empty
    QString password;
    QString about;
    QString profilePhoto; // media id, or empty
    QString lastSeen;
    bool isOnline = false;
    bool isVerified = false;
    bool twoFactor = false; // a password sign-in asks for a second factor
    QString masterKey;      // the key the client mirrors through "/auth/keys"
    QJsonObject privacy;    // "/settings/privacy" values set so far
    QString pendingEmail;   // asked for by "/users/me/change-email/request"

    // The user map the service sends ("id", "uuid", "username", ...).
    QJsonObject toJson() const;
};

// A desktop link session opened by "/auth/link/init".
struct LinkSession {
    QString id;
    QString secret;
    QString status = QStringLiteral("pending"); // "pending", "approved", "expired", "revoked" or "ended"
    QString userId;                             // who approved it
    QString token;                              // the session token handed to the desktop
    QString deviceName;
    QString platform;
    qint64 createdMs = 0;
    qint64 lastPolledMs = 0; // the last status request of the desktop that opened it
    qint64 lastActiveMs = 0; // the last request made with the token
    qint64 endedMs = 0;      // when the desktop signed out ("ended")
};

// A code sent by SMS or e-mail (phone sign-in or second factor).
struct IssuedCode {
    QString kind;        // "otp" or "2fa"
    QString destination; // phone digits, or the channel and user for "2fa"
    QString code;
    qint64 issuedMs = 0;
};

// A password sign-in that waits for its second factor.
struct PendingSecondFactor {
    QString userId;
    QString channel;
};

struct MediaBlob {
    QString id;
    QString ownerId;
    QString fileName;
    QString contentType;
    QString kind; // the form field "type"
    QByteArray bytes;
};

struct FeedEvent {
    qint64 seq = 0;   // global order of pushes
    qint64 stamp = 0; // the cursor value, whole seconds; strictly increasing per user
    QString type;
    QJsonObject payload;
};

struct FakeConversation {
    QString id;
    QString type; // "private" or "group"
    QString name;
    QString description;
    QList<QString> members;        // user ids
    QString createdBy;             // a group's owner
    QHash<QString, QString> roles; // user id -> "admin" (groups; the owner is createdBy)
    QString avatar;                // a group's photo, a media id or empty
};

struct FakeMessage {
    QString id;
    QString conversationId;
    QString senderId;
    QString type;
    QString content;
    QString mediaId;
    QString replyTo;
    QString status = QStringLiteral("sent");
    QString createdAt;
    QString editedAt;
    QHash<QString, QString> reactions; // user id -> emoji
    bool deleted = false;              // deleted for everyone: kept, without its content
    QString clientMessageId;           // the sender's "client_message_id", echoed in every copy
};

// A call of the call API ("/calls/..."), one-to-one or group.
struct FakeCallCandidate {
    QString fromUserId;
    QJsonObject entry; // "candidate", "sdp_mid", "sdp_m_line_index" as posted
};

struct FakeCallParticipant {
    QString userId;
    bool isMuted = false;
    bool isVideoOn = false;
    qint64 joinedMs = 0;
};

struct FakeCall {
    QString id;
    bool isGroup = false;
    QString callerId; // the starter of a group call
    QString calleeId;
    QString conversationId;
    QString type;
    QString state;
    QString sdpOffer;
    QString sdpAnswer;
    qint64 createdMs = 0;
    qint64 answeredMs = 0;
    qint64 endedMs = 0;
    qint64 durationSeconds = 0;
    QList<FakeCallCandidate> candidates;
    QList<FakeCallParticipant> participants; // group calls: who is in it now
};

// What the fake does to the next call placed to a user ("busy", "missed",
// "ended", "declined" or "connected"), `afterMs` after it was placed.
struct FakeCallScript {
    QString state;
    int afterMs = 0;
};

// A status of "/statuses": text on a background, or a photo or video.
struct FakeStatus {
    QString id;
    QString userId;
    QString textContent;
    QString bgColor;   // as posted ("bg_color")
    QString mediaId;   // empty for a text status
    QString mediaType; // "video" for a video
    QString createdAt;
    QList<QPair<QString, QString>> views; // viewer id, viewed at (first view only)
    QHash<QString, QString> reactions;    // viewer id -> emoji
};

struct FakeState {
    QHash<QString, FakeUser> users;                          // by id
    QHash<QString, QString> tokens;                          // bearer token -> user id
    QHash<QString, LinkSession> links;                       // by session id
    QHash<QString, QString> otpByPhone;                      // phone digits -> code requested for it
    QHash<QString, PendingSecondFactor> pendingSecondFactor; // pending token -> sign-in
    QHash<QString, QString> setupCodeByUser;                 // user id -> second-factor setup code sent
    QList<IssuedCode> issuedCodes;
    QHash<QString, MediaBlob> media;        // by id
    QHash<QString, QList<FeedEvent>> feeds; // user id -> events, oldest first
    qint64 lastEventSeq = 0;
    QHash<QString, FakeConversation> conversations; // by id
    QHash<QString, QList<QString>> contacts;        // user id -> saved contacts' ids, in order
    QList<FakeMessage> messages;                    // oldest first
    QJsonValue rtdbRoot;                            // the realtime database tree (undefined/null = empty)
    QHash<QString, FakeCall> calls;                 // by id
    QHash<QString, FakeCallScript> callScripts;     // callee id -> the next call's outcome
    QJsonArray iceServers;                          // "/calls/ice-servers"; empty: host candidates only
    QList<FakeStatus> statuses;                     // oldest first
    // "/version.json" and "/api/v1/app/version" (the latter inside the
    // envelope's "data"); null (as at start) answers 404.
    QJsonValue versionDocument;
    QHash<QString, QByteArray> downloads; // "/downloads/<name>" -> bytes
};

// What outlives a restart of the dev service (accounts, sessions, links,
// contacts, conversations, messages, media, statuses) as JSON, and back.
// restoreLastingState keeps `state` as it was and answers false for a JSON
// it does not know.
QJsonObject lastingStateToJson(const FakeState &state);
bool restoreLastingState(const QJsonObject &json, FakeState &state);

} // namespace nolu::test
