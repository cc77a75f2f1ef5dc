/*
 * Caches one account's conversations, contact names and messages in boxes, with each list stored
 * whole under one key. useAccount() closes what was open, moves in files of the older shared
 * layout and opens the three base boxes; message boxes open on demand. While another window holds
 * the account, message reads and writes use a table in memory, and its pending or failed rows are
 * merged into the boxes once useAccount() or init() gets them open. Box errors in the list and
 * message functions are logged or swallowed, so a reader gets an empty list.
 */
#include "core/database/LocalDb.h"

#include "core/config/AppConfig.h"
#include "core/database/BoxDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace nolu {

using db::Box;
using db::BoxDatabase;

namespace {
const QString kConversations = QStringLiteral("conversations");
const QString kContacts = QStringLiteral("contacts");
const QString kNames = QStringLiteral("local_contact_names");
const QString kMessagesPrefix = QStringLiteral("messages_");
const QString kListKey = QStringLiteral("list");
// Kept in "conversations" beside "list", which is all the readers look at.
const QString kOwnerKey = QStringLiteral("owner");

// True once the three base boxes were opened for s_account; changing or leaving the account resets
// it.
bool s_initialized = false;
QString s_account; // whose folder is open; empty before the first sign-in
// Set when useAccount() finds the account's boxes in use; the message functions then work on
// heldRows() instead of boxes.
bool s_heldElsewhere = false;
const QString kAccountsFolder = QStringLiteral("nolu_accounts");

QString documentsFolder()
{
    const QString configured = AppConfig::current().documentsDir;
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool isNull(const QVariant &v)
{
    // A stored null is a valid QVariant holding nullptr, so isValid() alone would miss it.
    return !v.isValid() || v.metaType().id() == QMetaType::Nullptr;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // Both forms of null count as equal. It follows that an entry without an id matches another
    // entry without one.
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    return a == b;
}

bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

// The "id" of a message map, read in place (toMap() would copy the map).
QVariant idOf(const QVariant &element)
{
    static const QString kId = QStringLiteral("id");
    if (!isMap(element))
        return {};
    // The cast is sound only because isMap() has just confirmed the type held.
    return static_cast<const QVariantMap *>(element.constData())->value(kId);
}

// The stored message list, or nothing when it is unusable (not a list, or an
// element that is not a map): the callers then start from an empty list.
std::optional<QVariantList> messageList(const QVariant &stored)
{
    // No stored list yet is an empty list, not an unusable one.
    if (isNull(stored))
        return QVariantList{};
    if (stored.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QVariantList list = stored.toList();
    for (const auto &e : std::as_const(list))
        if (!isMap(e))
            return std::nullopt;
    return list;
}

// Replaces the entry with the same id, else appends it.
void upsertInto(QVariantList &list, const QVariant &entry)
{
    // With ids [a, b], an entry b replaces index 1 and an entry c gives [a, b, c]. The old map is
    // replaced whole; its fields are not merged.
    const QVariant id = entry.toMap().value(QStringLiteral("id"));
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (sameValue(idOf(std::as_const(list).at(i)), id)) {
            list[i] = entry;
            return;
        }
    }
    list.append(entry);
}

// Sets "status" of the first entry with `id`; false when none has it.
bool setStatusIn(QVariantList &list, const QVariant &id, const QString &status)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (sameValue(idOf(std::as_const(list).at(i)), id)) {
            // The map is copied, changed and put back, so the other fields of the message survive.
            QVariantMap m = std::as_const(list).at(i).toMap();
            m.insert(QStringLiteral("status"), status);
            list[i] = m;
            return true;
        }
    }
    return false;
}

// While another window holds the account's cache this one opens none of
// its boxes (it would take from that window the boxes it has not opened
// yet): what it writes is kept here, by box, and its unsent rows go into the
// cache when it takes the cache.
QHash<QString, QVariantList> &heldRows()
{
    static QHash<QString, QVariantList> rows;
    return rows;
}

bool unsent(const QVariant &entry)
{
    // A message with no status gives an empty string here and so does not count as unsent.
    const QString status = entry.toMap().value(QStringLiteral("status")).toString();
    return status == QLatin1String("pending") || status == QLatin1String("failed");
}

// Writes the unsent rows kept while the cache was held into the boxes now open.
QCoro::Task<> writeHeldRows()
{
    // The table is emptied before the first suspension, so rows added while this coroutine waits
    // land in a fresh table and are not wiped by it.
    const QHash<QString, QVariantList> rows = std::exchange(heldRows(), {});
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        QVariantList mine;
        for (const QVariant &entry : it.value())
            if (unsent(entry))
                mine.append(entry);
        if (mine.isEmpty())
            continue;
        // Caught per box, so one that cannot be opened does not keep the rows of the others from
        // being written.
        try {
            auto box = co_await BoxDatabase::open(it.key());
            box->update(kListKey, [&](const QVariant &stored) -> std::optional<QVariant> {
                // Merging keeps what the other window stored. Example: stored [1, 2] and held [2
                // sent, 3 pending] give [1, 2, 3], with the stored 2 untouched.
                QVariantList list = messageList(stored).value_or(QVariantList{});
                for (const QVariant &entry : std::as_const(mine))
                    upsertInto(list, entry);
                return QVariant(list);
            });
        } catch (const std::exception &e) {
            qCWarning(lcBox) << "unsent messages not written to the cache:" << e.what();
        }
    }
}
} // namespace

bool LocalDb::initialized()
{
    return s_initialized;
}

QCoro::Task<> LocalDb::init()
{
    if (s_initialized)
        co_return;
    // Before an account is known nothing of the cache is written: its boxes
    // open in the account's own folder when it enters (useAccount).
    if (s_account.isEmpty())
        co_return;
    const QString folder = accountFolder(s_account);
    if (folder.isEmpty())
        throw db::BoxError(QStringLiteral("No Documents folder."));
    BoxDatabase::initialise(folder);
    co_await BoxDatabase::open(kConversations);
    co_await BoxDatabase::open(kContacts);
    co_await BoxDatabase::open(kNames);
    // Set after all three opens: if one throws, the next call starts again, and boxes that did
    // open are simply returned by the registry.
    s_initialized = true;
    // True here when an earlier useAccount() found the cache held. The flag is cleared before the
    // rows are written, so message calls made meanwhile already go to the boxes.
    if (std::exchange(s_heldElsewhere, false))
        co_await writeHeldRows();
}

QCoro::Task<> LocalDb::ensureInitialized()
{
    // Failure is logged, not passed on; a caller that then asks for a box meets the exception from
    // BoxDatabase::box() and handles it there.
    try {
        if (!s_initialized) {
            co_await init();
            co_return;
        }
        // A base box may have been closed on its own since init(), so each one is checked again.
        for (const QString &name : {kConversations, kContacts, kNames})
            if (!BoxDatabase::isOpen(name))
                co_await BoxDatabase::open(name);
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "cache unavailable:" << e.what();
    }
}

QVariantList LocalDb::getConversations()
{
    try {
        const QVariant stored = BoxDatabase::box(kConversations)->get(kListKey);
        if (isNull(stored))
            return {};
        if (stored.metaType().id() != QMetaType::QVariantList)
            return {};
        const QVariantList all = stored.toList();
        QVariantList kept;
        bool haveSelf = false;
        for (const QVariant &element : all) {
            // One malformed element makes the whole list unusable; returning part of it would look
            // like a complete list.
            if (!isMap(element))
                return {};
            const QVariantMap conv = element.toMap();
            const QVariant other = conv.value(QStringLiteral("other_user"));
            // A missing or null other_user is allowed and acts as an empty map, so the name can
            // still come from the group below.
            if (!isNull(other) && !isMap(other))
                return {};
            const QVariantMap otherMap = other.toMap();
            const QVariant isSelf = otherMap.value(QStringLiteral("is_self"));
            // Either marker is enough, but is_self must be a real boolean: a text "true" does not
            // count.
            const bool self = conv.value(QStringLiteral("type")) == QVariant(QStringLiteral("saved_messages"))
                              || (isSelf.metaType().id() == QMetaType::Bool && isSelf.toBool());
            QVariant name = otherMap.value(QStringLiteral("display_name"));
            if (isNull(name)) {
                const QVariant group = conv.value(QStringLiteral("group"));
                if (!isNull(group) && !isMap(group))
                    return {};
                name = group.toMap().value(QStringLiteral("name"));
            }
            // The first conversation with oneself is kept and later ones are dropped. This test
            // comes before the one for "Unknown", so the own conversation stays whatever its name.
            // Example: [self, Ann, self, Unknown] gives [self, Ann].
            if (self) {
                if (haveSelf)
                    continue;
                haveSelf = true;
            } else if (!isNull(name) && name.toString() == QLatin1String("Unknown")) {
                continue;
            }
            kept.append(element);
        }
        return kept;
    } catch (const std::exception &) {
        return {};
    }
}

QCoro::Task<> LocalDb::saveConversations(QVariantList list)
{
    try {
        BoxDatabase::box(kConversations)->write(kListKey, list);
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "conversation list not cached:" << e.what();
    }
    co_return;
}

db::Box::Prepared LocalDb::prepareConversations(const QVariantList &list)
{
    // Uses the same key as saveConversations(), so writing the prepared entry replaces the list
    // that getConversations() reads.
    return db::Box::prepare(kListKey, list);
}

QCoro::Task<> LocalDb::savePreparedConversations(db::Box::Prepared prepared)
{
    try {
        BoxDatabase::box(kConversations)->write(prepared);
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "conversation list not cached:" << e.what();
    }
    co_return;
}

QCoro::Task<> LocalDb::removeConversation(QString conversationId)
{
    try {
        BoxDatabase::box(kConversations)->update(kListKey, [&](const QVariant &stored) -> std::optional<QVariant> {
            if (stored.metaType().id() != QMetaType::QVariantList)
                return std::nullopt;
            QVariantList list = stored.toList();
            const qsizetype before = list.size();
            // Removes each match, not just the first. "uuid" is consulted only when the "id" key
            // is absent; an "id" that is present but null still wins. Comparing as text lets a
            // stored number 42 match "42".
            list.removeIf([&](const QVariant &item) {
                const QVariantMap map = item.toMap();
                const QString id = QStringLiteral("id");
                return (map.contains(id) ? map.value(id) : map.value(QStringLiteral("uuid"))).toString()
                       == conversationId;
            });
            // Nothing matched, so there is no new list to store.
            if (list.size() == before)
                return std::nullopt;
            return QVariant(list);
        });
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "conversation not removed from cache:" << e.what();
    }
    co_return;
}

bool LocalDb::isCacheableId(const QString &conversationId)
{
    // The id becomes part of a file name, so slashes and dots are refused. With the nine
    // characters of the prefix, the longest id gives 209 characters, within the 240 a box name may
    // have.
    static const QRegularExpression kId(QStringLiteral("^[A-Za-z0-9_-]{1,200}$"));
    return kId.match(conversationId).hasMatch();
}

QString LocalDb::messagesBoxName(const QString &conversationId)
{
    // Also the key of heldRows(), so writeHeldRows() can pass that key straight to
    // BoxDatabase::open().
    return kMessagesPrefix + conversationId.toLower();
}

QCoro::Task<QVariantList> LocalDb::getMessages(QString conversationId)
{
    if (!isCacheableId(conversationId))
        co_return QVariantList{};
    // Shows what this window has written itself since the cache was found held; the other window's
    // messages are not read.
    if (s_heldElsewhere)
        co_return heldRows().value(messagesBoxName(conversationId));
    try {
        auto box = co_await BoxDatabase::open(messagesBoxName(conversationId));
        co_return messageList(box->get(kListKey)).value_or(QVariantList{});
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "messages not read from cache:" << e.what();
        co_return QVariantList{};
    }
}

QCoro::Task<> LocalDb::saveMessages(QString conversationId, QVariantList list)
{
    if (!isCacheableId(conversationId))
        co_return;
    if (s_heldElsewhere) {
        // Replaces the rows kept for this conversation, as the write below does for the stored
        // list.
        heldRows().insert(messagesBoxName(conversationId), list);
        co_return;
    }
    try {
        auto box = co_await BoxDatabase::open(messagesBoxName(conversationId));
        box->write(kListKey, list);
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "messages not cached:" << e.what();
    }
}

QCoro::Task<> LocalDb::upsertMessage(QString conversationId, QVariantMap message)
{
    if (!isCacheableId(conversationId))
        co_return;
    // Converted up front because Form::Canonical below declares the list canonical already. It
    // also gives the id the type it has in the box, so it compares equal to the stored one.
    const QVariant entry = db::BoxCodec::canonical(message);
    if (s_heldElsewhere) {
        upsertInto(heldRows()[messagesBoxName(conversationId)], entry);
        co_return;
    }
    try {
        auto box = co_await BoxDatabase::open(messagesBoxName(conversationId));
        // Read, change and write with no suspension between, so updates
        // started together never lose one another.
        box->update(
            kListKey,
            [&](const QVariant &stored) -> std::optional<QVariant> {
                // An unusable stored list is dropped here and the new one starts with this
                // message.
                QVariantList list = messageList(stored).value_or(QVariantList{});
                upsertInto(list, entry);
                return QVariant(list);
            },
            Box::Form::Canonical);
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "message not cached:" << e.what();
    }
}

QCoro::Task<> LocalDb::replaceMessage(QString conversationId, QString replacedId, QVariantMap message)
{
    const QVariant id = message.value(QStringLiteral("id"));
    const QVariant replaced(replacedId);
    // The change refers to this coroutine's locals; they stay alive because the frame is suspended
    // at the co_await until updateMessages() has finished.
    const MessagesChange change = [&](const QVariantList &stored) -> std::optional<QVariantList> {
        QVariantList list = stored;
        qsizetype own = -1;
        qsizetype old = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariant entryId = idOf(std::as_const(list).at(i));
            // An entry takes one role at most, and its own id is tested first: if both ids are
            // equal, a single matching entry is updated and not removed.
            if (own < 0 && sameValue(entryId, id))
                own = i;
            else if (old < 0 && sameValue(entryId, replaced))
                old = i;
        }
        // The new message may already be listed beside the one it replaces. Example: [t1, m5, m9]
        // with t1 replaced by m9 has own = 2 and old = 0 and becomes [m5, m9]. Writing comes
        // before removing, because removing index 0 first would shift m9 to index 1.
        if (own >= 0) {
            list[own] = message;
            if (old >= 0)
                list.removeAt(old);
        } else if (old >= 0) {
            // The message takes over the old position: [t1, m5] becomes [m9, m5].
            list[old] = message;
        } else {
            list.append(message);
        }
        return list;
    };
    co_await updateMessages(std::move(conversationId), change);
}

QCoro::Task<> LocalDb::updateMessages(QString conversationId, MessagesChange change)
{
    if (!isCacheableId(conversationId))
        co_return;
    if (s_heldElsewhere) {
        const QString name = messagesBoxName(conversationId);
        // An unknown conversation is offered to the change as an empty list; when the change
        // returns nothing, the table stays as it was.
        if (std::optional<QVariantList> next = change(heldRows().value(name)))
            heldRows().insert(name, *next);
        co_return;
    }
    try {
        auto box = co_await BoxDatabase::open(messagesBoxName(conversationId));
        // No suspension between the read and the write.
        box->update(kListKey, [&](const QVariant &stored) -> std::optional<QVariant> {
            // The change runs to its end inside this callback and gets an empty list when the
            // stored one is missing or unusable. Its result is not declared canonical, since the
            // caller may have put in values of other types.
            const std::optional<QVariantList> next = change(messageList(stored).value_or(QVariantList{}));
            if (!next)
                return std::nullopt;
            return QVariant(*next);
        });
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "messages not cached:" << e.what();
    }
}

QCoro::Task<> LocalDb::updateMessageStatus(QString conversationId, QString messageId, QString status)
{
    if (!isCacheableId(conversationId))
        co_return;
    const QVariant id(messageId);
    if (s_heldElsewhere) {
        const QString name = messagesBoxName(conversationId);
        // operator[] would create an empty entry for a conversation that has no rows, hence the
        // test first.
        if (heldRows().contains(name))
            setStatusIn(heldRows()[name], id, status);
        co_return;
    }
    try {
        auto box = co_await BoxDatabase::open(messagesBoxName(conversationId));
        // The list can be declared canonical: it came from the box, and the one value added is a
        // QString.
        box->update(
            kListKey,
            [&](const QVariant &stored) -> std::optional<QVariant> {
                QVariantList list = messageList(stored).value_or(QVariantList{});
                // No message with this id, so nothing is handed back to write.
                if (!setStatusIn(list, id, status))
                    return std::nullopt;
                return QVariant(list);
            },
            Box::Form::Canonical);
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "message status not cached:" << e.what();
    }
}

std::optional<QString> LocalDb::getContactName(const QString &key)
{
    try {
        // Before sign-in the box is normally closed; asking first answers that case without an
        // exception.
        if (!BoxDatabase::isOpen(kNames))
            return std::nullopt;
        const QVariant v = BoxDatabase::box(kNames)->get(key);
        // Values come back in canonical form, so integers arrive as LongLong and no other integer
        // type needs a case. Null, lists, maps and bytes are not usable as a name.
        switch (v.metaType().id()) {
        case QMetaType::QString:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            return v.toString();
        default:
            return std::nullopt;
        }
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<> LocalDb::saveContactName(QString key, QString name)
{
    // Opens the base boxes if they are not open yet. If that fails, box() below throws and the
    // name is merely not cached.
    co_await ensureInitialized();
    try {
        BoxDatabase::box(kNames)->write(key, name);
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "contact name not cached:" << e.what();
    }
}

QString LocalDb::accountFolder(const QString &userId)
{
    // An empty result means there is no place for a cache; callers must test for it before using
    // the path.
    const QString root = documentsFolder();
    if (root.isEmpty() || userId.isEmpty())
        return {};
    // A hash names the folder: a user id is the service's text, never a path.
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    // The 32 hex digits are the first 128 bits of the hash, so the same user id leads to the same
    // folder in every run.
    return QDir::cleanPath(root + QLatin1Char('/') + kAccountsFolder + QLatin1Char('/') + QString::fromLatin1(digest));
}

namespace {
// The account whose session was stored when the program started.
QString s_storedSession;

// Renames a file of the earlier layout aside: no account opens it (it no
// longer ends like a box), and the person still finds it.
void setAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    // Picks a free name so an earlier copy is kept: "x.earlier", then "x.earlier-2", then
    // "x.earlier-3".
    QString aside = path + QStringLiteral(".earlier");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".earlier-%1").arg(n);
    if (!QFile::rename(path, aside))
        qCWarning(lcBox) << "shared cache file could not be set aside:" << QFileInfo(path).fileName();
}

QString ownerIn(const Box &box)
{
    // A missing owner or one that is not text gives an empty string, which callers treat as
    // unknown.
    const QVariant stored = box.get(kOwnerKey);
    return stored.metaType().id() == QMetaType::QString ? stored.toString() : QString();
}

// Moves every box an earlier version kept in `root` to the account that
// owned it: the one the cache records, else the stored session's. With
// neither, its files are set aside; so is a box the owner has already
// (it may hold rows not sent yet): nothing of it is deleted, and no other
// account is given another person's messages. Runs before any box of
// `root` stays open.
void moveSharedBoxes(const QString &root)
{
    // Points the registry at the shared folder so that the calls below list, open and delete
    // there. It stays so on return; useAccount() sets the account's folder next.
    BoxDatabase::initialise(root);
    const QStringList names = BoxDatabase::storedBoxNames();
    if (names.isEmpty())
        return;
    QString owner;
    QStringList kept;
    for (const QString &name : names) {
        // QFileInfo reports size 0 for a missing file too. Without the test for a compaction file,
        // a box whose content exists only in that file would be taken for empty and deleted.
        const QString data = root + QLatin1Char('/') + name + db::kBoxDataExtension;
        // Made empty by this version before any sign-in: nothing to keep.
        if (QFileInfo(data).size() == 0 && !QFileInfo::exists(data + db::kBoxCompactionSuffix)) {
            try {
                BoxDatabase::deleteFromDisk(name);
            } catch (const std::exception &e) {
                qCDebug(lcBox) << "empty shared box left in place:" << e.what();
            }
            continue;
        }
        kept.append(name);
    }
    if (kept.contains(kConversations)) {
        try {
            owner = ownerIn(*BoxDatabase::openNow(kConversations));
        } catch (const db::BoxInUseError &) {
            // Another window has it open: it names the owner, so nothing
            // moves until a later sign-in.
            qCDebug(lcBox) << "shared cache in use by another window: left for a later sign-in";
            return;
        } catch (const std::exception &e) {
            qCDebug(lcBox) << "owner of the shared cache unreadable:" << e.what();
        }
        // Must be closed before its files are renamed below, also when reading the owner failed.
        BoxDatabase::close(kConversations);
    }
    if (owner.isEmpty())
        owner = s_storedSession;
    // An unknown owner gives an empty target, which makes toOwner false and sends every remaining
    // box aside.
    const QString target = LocalDb::accountFolder(owner);
    const bool toOwner = !target.isEmpty() && QDir().mkpath(target);
    for (const QString &name : std::as_const(kept)) {
        const QString data = name + db::kBoxDataExtension;
        const QStringList files{data, data + db::kBoxCompactionSuffix};
        // Decided once per box, before either file moves. If it were tested per file, the data
        // file just moved would make the target look occupied, and the compaction file belonging
        // to it would be set aside.
        const bool ownerHasIt = toOwner
                                && std::any_of(files.cbegin(), files.cend(), [&](const QString &file) {
                                       return QFileInfo::exists(target + QLatin1Char('/') + file);
                                   });
        for (const QString &file : files) {
            const QString from = root + QLatin1Char('/') + file;
            if (!QFileInfo::exists(from))
                continue;
            // A failed rename also ends in setAside(), so the file does not stay under a box name
            // in the shared folder unless that fails too.
            if (!toOwner || ownerHasIt || !QFile::rename(from, target + QLatin1Char('/') + file))
                setAside(from);
        }
    }
    if (toOwner)
        qCInfo(lcBox) << "shared cache moved to the account that owned it";
    else
        qCInfo(lcBox) << "shared cache of an unknown account set aside";
}
} // namespace

QString LocalDb::sharedCacheOwner()
{
    const QString root = documentsFolder();
    if (root.isEmpty())
        return {};
    try {
        // If this process already has the shared box open, it is read through the registry instead
        // of opening the same files a second time.
        if (BoxDatabase::folder() == QDir::cleanPath(root) && BoxDatabase::isOpen(kConversations))
            return ownerIn(*BoxDatabase::box(kConversations));
        const QString data = root + QLatin1Char('/') + kConversations + db::kBoxDataExtension;
        // With neither file present there is no shared cache to ask, so no box is opened.
        if (!QFileInfo::exists(data) && !QFileInfo::exists(data + db::kBoxCompactionSuffix))
            return {};
        // Opened outside the registry, so the current folder and the table of open boxes are not
        // disturbed; the pointer is dropped when the statement ends.
        return ownerIn(*Box::openFile(QDir::cleanPath(root), kConversations));
    } catch (const std::exception &e) {
        qCDebug(lcBox) << "owner of the shared cache unreadable:" << e.what();
        return {};
    }
}

void LocalDb::setStoredSessionAccount(const QString &userId)
{
    // Consulted by moveSharedBoxes() when the shared cache names no owner, so it has to be set
    // before useAccount() runs.
    s_storedSession = userId;
}

QCoro::Task<bool> LocalDb::useAccount(QString userId)
{
    // Must come before the folder changes: the registry finds boxes by name alone, and
    // "conversations" of the previous account would otherwise be returned for the new one.
    BoxDatabase::closeAll();
    s_initialized = false;
    // What this window wrote while another held the cache is the same
    // account's only.
    const bool wasHeld = s_heldElsewhere && s_account == userId;
    if (!wasHeld)
        heldRows().clear();
    // Reset only after wasHeld was worked out from the old flag and account; the handler below
    // sets it again if the cache is still in use.
    s_heldElsewhere = false;
    s_account = userId;
    const QString root = documentsFolder();
    const QString folder = accountFolder(userId);
    if (folder.isEmpty()) {
        // Without a folder, later attempts to open a box throw instead of reaching the previous
        // account's files.
        BoxDatabase::initialise(QString());
        co_return false;
    }
    try {
        // Runs before the account's boxes are opened, since files can be renamed into its folder
        // here.
        moveSharedBoxes(root);
        BoxDatabase::initialise(folder);
        for (const QString &name : {kConversations, kContacts, kNames})
            co_await BoxDatabase::open(name);
        BoxDatabase::box(kConversations)->write(kOwnerKey, userId);
        s_initialized = true;
    } catch (const db::BoxInUseError &e) {
        // Said once when the wait starts; the tries after it say nothing.
        if (!wasHeld)
            qCWarning(lcBox) << "account cache in use by another window:" << e.what();
        // s_account keeps its value, so the next try for the same user counts as wasHeld and the
        // rows written meanwhile survive.
        s_heldElsewhere = true;
        // The clash may come at the second or third box; those opened before it are given up as
        // well, so this window holds no part of the cache.
        BoxDatabase::closeAll();
        co_return false;
    } catch (const std::exception &e) {
        qCWarning(lcBox) << "account cache not opened:" << e.what();
        BoxDatabase::closeAll();
        co_return false;
    }
    if (wasHeld)
        qCInfo(lcBox) << "account cache taken over from the other window";
    // By now the flag is clear and the boxes are open. With no held rows this does nothing.
    co_await writeHeldRows();
    co_return true;
}

bool LocalDb::accountHeldElsewhere()
{
    return s_heldElsewhere;
}

void LocalDb::leaveAccount()
{
    // With the account cleared, init() returns without opening anything until useAccount() names
    // one again. The stored session's account is kept.
    s_heldElsewhere = false;
    heldRows().clear();
    BoxDatabase::closeAll();
    BoxDatabase::initialise(QString());
    s_account.clear();
    s_initialized = false;
}

void LocalDb::resetForTesting()
{
    // Unlike leaveAccount(), this also forgets the stored session, so no fallback owner carries
    // over into the next test.
    s_storedSession.clear();
    heldRows().clear();
    BoxDatabase::closeAll();
    BoxDatabase::initialise(QString());
    s_initialized = false;
    s_heldElsewhere = false;
    s_account.clear();
}

} // namespace nolu
