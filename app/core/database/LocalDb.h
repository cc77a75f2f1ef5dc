#pragma once

// The local cache: the last conversation list, the messages of every opened
// conversation and the address-book names of numbers and user ids, kept in
// boxes in the signed-in account's own folder under the Documents folder. The server stays the source of truth: every
// read that fails yields an empty result and every write that fails is dropped.
//
// Values are box values (see BoxCodec::canonical): QVariantMap with text keys,
// QVariantList, QString, qlonglong, double, bool and null. Maps converted from
// QJsonObject (toVariantMap) keep the split between whole and real numbers.

#include "core/database/Box.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace nolu {

class LocalDb {
public:
    LocalDb() = delete;

    // True once the three start-up boxes of an account are open.
    static bool initialized();

    // Opens "conversations", "contacts" and "local_contact_names" of the
    // account in use; before any account is known (a signed-out start, a
    // sign-out) it opens and writes nothing, and every read is empty. A
    // failure reaches the caller.
    static QCoro::Task<> init();
    // Reopens any start-up box that is not open, or runs init.
    static QCoro::Task<> ensureInitialized();

    static QVariantList getConversations();
    static QCoro::Task<> saveConversations(QVariantList list);
    // The list made ready for saving, on any thread; then saved as it is.
    static db::Box::Prepared prepareConversations(const QVariantList &list);
    static QCoro::Task<> savePreparedConversations(db::Box::Prepared prepared);
    // Drops the stored maps whose "id" (else "uuid") is the id, in one step on
    // the stored list (not the filtered one getConversations gives).
    static QCoro::Task<> removeConversation(QString conversationId);

    // A conversation id names its box only when it matches [A-Za-z0-9_-]{1,200}
    // (lower-cased); any other id reads as empty and its writes are dropped.
    static QCoro::Task<QVariantList> getMessages(QString conversationId);
    static QCoro::Task<> saveMessages(QString conversationId, QVariantList list);
    // Replaces the first message with the same "id", or appends it.
    static QCoro::Task<> upsertMessage(QString conversationId, QVariantMap message);
    // A sent message taking its temporary entry's place, in one step: the
    // entry with `replacedId` goes, and the message replaces the entry with its
    // own id, else takes the replaced entry's place, else is appended.
    static QCoro::Task<> replaceMessage(QString conversationId, QString replacedId, QVariantMap message);
    // Read-modify-write of the whole list in one step; `change` returns the new
    // list, or nothing to leave it unwritten.
    using MessagesChange = std::function<std::optional<QVariantList>(const QVariantList &)>;
    static QCoro::Task<> updateMessages(QString conversationId, MessagesChange change);
    // Sets "status" of the first message with that id; writes nothing when none matches.
    static QCoro::Task<> updateMessageStatus(QString conversationId, QString messageId, QString status);

    static std::optional<QString> getContactName(const QString &key);
    static QCoro::Task<> saveContactName(QString key, QString name);

    // Called by sign-in with the signed-in user's id: from then on the cache
    // is that user's own folder (under the Documents folder, one per account,
    // boxes as they always were), opened here. Boxes an earlier version kept
    // directly in the Documents folder move to the folder of the account that
    // owned them (the owner the cache records, else the stored session's
    // account); without either they are renamed aside (".earlier") and no
    // account opens them, and a box the owner has already is renamed aside
    // too, never deleted. False when the folder could not be opened (the
    // cache then reads as empty).
    static QCoro::Task<bool> useAccount(QString userId);
    // The last useAccount failed because another process (another window of
    // the profile) holds the account's boxes: they are sound, and stay as
    // they are.
    static bool accountHeldElsewhere();
    // Signed out: every box is closed and nothing is read or written until
    // the next useAccount. The files stay for that account's return.
    static void leaveAccount();
    // The owner an earlier version's shared cache in the Documents folder
    // records; empty when it records none or there is none.
    static QString sharedCacheOwner();
    // The account whose session was stored when the program started: an
    // earlier version's cache that records no owner is its.
    static void setStoredSessionAccount(const QString &userId);
    // The folder of one account's boxes.
    static QString accountFolder(const QString &userId);

    // Closes every box and forgets init, as a restart of the process would.
    static void resetForTesting();

private:
    static bool isCacheableId(const QString &conversationId);
    static QString messagesBoxName(const QString &conversationId);
};

} // namespace nolu
