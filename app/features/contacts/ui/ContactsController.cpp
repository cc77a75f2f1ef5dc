/*
 * Keeps one merged set of registered users and one copy of the address book, and derives from them
 * the two row models on the screen. Saved contacts and phone matches both pass through store,
 * which fills the id map, its order and the phone lookup; rebuild then applies the query, refills
 * both models and emits changed. The loads hold a QPointer to the controller and test it after a
 * wait before touching members, since the object can be destroyed while they are suspended. A
 * failed load is logged and leaves what was gathered so far in place.
 */
#include "features/contacts/ui/ContactsController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/services/invite/InviteService.h"
#include "core/ui/NoluToast.h"
#include "core/utils/JsonRead.h"
#include "core/utils/PhoneNormalizer.h"
#include "features/contacts/ui/PeopleRules.h"
#include "features/contacts/ui/PeopleActions.h"
#include "features/conversations/models/ChatRoute.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcContacts, "nolu.contacts")

namespace nolu {

ContactsController::ContactsController(QObject *parent) : QObject(parent), m_book(addressBookProvider()) {}

ContactsController::~ContactsController() = default;

void ContactsController::setQuery(const QString &text)
{
    // Normalised before the comparison, so a trailing space or a change of case causes no rebuild.
    // people::matchesQuery lowers the name but not the query, and so depends on the lower case
    // made here.
    const QString q = text.trimmed().toLower();
    if (q == m_query)
        return;
    m_query = q;
    rebuild();
}

QString ContactsController::privacyHint() const
{
    return people::privacyHint(m_query);
}

QString ContactsController::registeredEmptyText() const
{
    if (!m_query.isEmpty())
        return QStringLiteral("No results for \"") + m_query + QLatin1Char('"');
    return QStringLiteral("No contacts registered on NOLU yet");
}

// The order of the tests is a priority: a refusal outranks loading, and loading outranks an empty
// book, so a first load does not flash "no contacts". The last step reads the row model, which is
// current only after rebuild.
ContactsController::PhoneState ContactsController::phoneState() const
{
    if (m_permissionDenied)
        return PhoneState::PermissionRequired;
    if (m_loading)
        return PhoneState::Loading;
    if (m_device.isEmpty())
        return PhoneState::NoContacts;
    return m_phoneRows.count() == 0 ? PhoneState::NoResults : PhoneState::List;
}

QString ContactsController::phoneEmptyText() const
{
    if (phoneState() == PhoneState::NoResults && !m_query.isEmpty())
        return QStringLiteral("No results for \"") + m_query + QLatin1Char('"');
    return QStringLiteral("No contacts found");
}

void ContactsController::start()
{
    // Repeated calls do nothing, so opening the screen again does not load again; refresh has no
    // such guard.
    if (m_started)
        return;
    m_started = true;
    async::spawn(loadAll(), "ContactsController::loadAll");
}

void ContactsController::refresh()
{
    // Set and announced before the load begins; loadDevice is what clears it again.
    m_loading = true;
    rebuild();
    async::spawn(loadAll(), "ContactsController::refresh");
}

void ContactsController::loadDeviceContacts()
{
    async::spawn(loadDevice(true), "ContactsController::loadDevice");
}

QCoro::Task<> ContactsController::loadAll()
{
    QPointer<ContactsController> self(this);
    // Both start at once (tasks run eagerly) and interleave; the last write of a key wins.
    auto saved = loadSaved();
    auto device = loadDevice();
    // Each of the two catches std::exception itself, so a failed request in one neither stops the
    // other nor keeps the sync below from starting.
    co_await saved;
    co_await device;
    if (!self)
        co_return;
    // Started after both loads have ended, so that m_order already holds the saved and the matched
    // users when the sync copies it.
    async::spawn(syncToAddressBook(), "ContactsController::sync");
}

QCoro::Task<> ContactsController::loadSaved()
{
    QPointer<ContactsController> self(this);
    try {
        const QJsonObject envelope = co_await apiClientProvider().get(QStringLiteral("/contacts"));
        if (!self)
            co_return;
        // With false, list entries that are not objects are skipped instead of ending the list at
        // the first one.
        for (const UserModel &user :
             people::usersFromData(envelope.value(QStringLiteral("data")), QStringLiteral("contacts"), false))
            store(user, user.phoneNumber);
        rebuild();
    } catch (const std::exception &e) {
        qCDebug(lcContacts) << "contacts load failed:" << e.what();
    }
}

QCoro::Task<> ContactsController::loadDevice(bool asked)
{
    QPointer<ContactsController> self(this);
    AddressBook &book = m_book;
    try {
        const bool granted = co_await book.requestPermission();
        if (!self)
            co_return;
        if (granted) {
            const QList<AddressBookContact> contacts = co_await book.readAll();
            if (!self)
                co_return;
            m_device = contacts;
            m_permissionDenied = false;
            // Publishes the book before the service is asked for matches. If m_loading is already
            // false, the rows appear unmatched first and gain their matches with the rebuild in
            // matchPhones.
            rebuild();
            const QStringList phones = people::numbersForMatching(contacts);
            if (!phones.isEmpty())
                co_await matchPhones(phones);
        } else {
            m_permissionDenied = true;
        }
    } catch (const std::exception &e) {
        qCDebug(lcContacts) << "address book unavailable:" << e.what();
        // An error from the address book is treated like a refusal. A failed match request does
        // not end up here, because matchPhones catches its own exceptions.
        if (self)
            m_permissionDenied = true;
    }
    // The load made by loadAll leaves asked at false, so a refusal there changes the state without
    // a toast.
    if (self && asked && m_permissionDenied)
        NoluToast::error(snackBarHostProvider(), kNoAccess);
    if (!self)
        co_return;
    // Reached after success, refusal and a caught error alike, so the Loading state ends in each
    // case; the rebuild then announces both flags.
    m_loading = false;
    rebuild();
}

QCoro::Task<> ContactsController::matchPhones(QStringList phones)
{
    QPointer<ContactsController> self(this);
    try {
        QJsonObject body;
        body.insert(QStringLiteral("phones"), QJsonArray::fromStringList(phones));
        const QJsonObject envelope =
            co_await apiClientProvider().post(QStringLiteral("/users/match-phones"), std::move(body));
        if (!self)
            co_return;
        const QJsonValue data = envelope.value(QStringLiteral("data"));
        // Missing or null data means no matches: toObject gives an empty object and the loop runs
        // zero times. Another type, such as an array or a string, counts as a failed answer.
        if (!data.isObject() && !data.isUndefined() && !data.isNull())
            throw std::runtime_error("match answer is not an object");
        const QJsonValue matches = data.toObject().value(QStringLiteral("matches"));
        for (const QJsonValue &element : matches.toArray()) {
            if (!element.isObject() || !element.toObject().contains(QStringLiteral("user")))
                continue;
            const QJsonValue userJson = element.toObject().value(QStringLiteral("user"));
            // Stricter than the test above: an entry without a user is skipped, but a user of the
            // wrong type ends the loop. Matches stored before it remain, and the rebuild in the
            // handler shows them.
            if (!userJson.isObject())
                throw std::runtime_error("a match's user is not an object");
            const UserModel user = UserModel::fromJson(userJson.toObject());
            if (user.id.isEmpty())
                continue;
            std::optional<QString> phone = json::textOf(element.toObject().value(QStringLiteral("phone")));
            // The number given with the match takes precedence as lookup key; the user's own
            // number steps in when the match has none.
            if (!phone)
                phone = user.phoneNumber;
            store(user, phone);
        }
        rebuild();
    } catch (const std::exception &e) {
        qCDebug(lcContacts) << "phone matching failed:" << e.what();
        if (self)
            rebuild();
    }
}

QCoro::Task<> ContactsController::syncToAddressBook()
{
    // The registered users as they are now; what the book gains shows after the next load.
    QList<UserModel> users;
    for (const QString &id : std::as_const(m_order))
        users << m_users.value(id);
    // The last member read. From here on the coroutine works with its copied users and the book,
    // which is why it has no QPointer guard.
    AddressBook &book = m_book;
    try {
        // Asked again because loadAll starts the sync after a refusal too.
        if (!co_await book.requestPermission())
            co_return;
        const QList<AddressBookContact> contacts = co_await book.readAll();
        // Both sides are compared in normalised form, so the same number written differently in
        // the book does not lead to a second entry.
        QSet<QString> known;
        for (const auto &contact : contacts)
            for (const QString &number : contact.phones)
                if (const auto n = PhoneNormalizer::normalize(number))
                    known.insert(*n);
        for (const UserModel &user : std::as_const(users)) {
            if (!user.phoneNumber || user.phoneNumber->isEmpty())
                continue;
            const auto n = PhoneNormalizer::normalize(*user.phoneNumber);
            if (!n || known.contains(*n))
                continue;
            const QString name = people::addressBookName(user);
            const QString mobile = *user.phoneNumber;
            co_await book.insert(name, mobile);
            // Keeps a second registered user with the same normalised number from being inserted
            // in this run.
            known.insert(*n);
        }
    } catch (const std::exception &e) {
        qCDebug(lcContacts) << "copy into the address book stopped:" << e.what();
    }
}

void ContactsController::store(const UserModel &user, const std::optional<QString> &phone)
{
    // An id enters m_order once, so storing a user again replaces the data but keeps the place,
    // and registeredCount counts users rather than calls.
    if (!m_users.contains(user.id))
        m_order << user.id;
    m_users.insert(user.id, user);
    for (const QString &key : people::phoneKeys(phone))
        m_lookup.insert(key, user);
}

// Goes through the numbers in the entry's order and returns the first hit, so a contact with two
// registered numbers is shown as the user of the earlier one.
std::optional<UserModel> ContactsController::matchedUser(const AddressBookContact &contact) const
{
    for (const QString &number : contact.phones) {
        const QString ten = PhoneNormalizer::normalize(number).value_or(QString());
        if (!ten.isEmpty() && m_lookup.contains(ten))
            return m_lookup.value(ten);
        // Tried with the number as written, which can still hit one of the prefixed spellings that
        // people::phoneKeys supplies to store.
        if (m_lookup.contains(number))
            return m_lookup.value(number);
    }
    return std::nullopt;
}

std::optional<UserModel> ContactsController::user(const QString &id) const
{
    const auto it = m_users.constFind(id);
    if (it == m_users.constEnd())
        return std::nullopt;
    return *it;
}

void ContactsController::rebuild()
{
    QList<UserModel> passing;
    for (const QString &id : std::as_const(m_order)) {
        // store fills m_order and m_users together, so the id is present and operator[] does not
        // insert an empty user.
        const UserModel &u = m_users[id];
        if (people::matchesQuery(m_query, u.displayName, u.phoneNumber))
            passing << u;
    }
    // Stable, so users with equal names stay in insertion order. QString's < compares code units,
    // which puts "Zoe" before "adam".
    std::stable_sort(passing.begin(), passing.end(),
                     [](const UserModel &a, const UserModel &b) { return a.displayName < b.displayName; });
    QList<PersonRow> rows;
    for (const UserModel &u : std::as_const(passing)) {
        PersonRow row{.key = u.id,
                      .userId = u.id,
                      .name = u.displayName,
                      .displayName = u.displayName,
                      .photo = u.profilePhoto.value_or(QString()),
                      .about = u.about.value_or(QString()),
                      .phone = u.phoneNumber.value_or(QString())};
        row.online = u.isOnline;
        row.verified = u.isVerified;
        row.matched = true;
        // The line has room for one fact: online first, then the number, then the username. With
        // none of them the row keeps its default status.
        if (u.isOnline) {
            row.statusLine = QStringLiteral("Online");
            row.statusKind = 1;
        } else if (u.phoneNumber && !u.phoneNumber->isEmpty()) {
            row.statusLine = *u.phoneNumber;
        } else if (u.username && !u.username->isEmpty()) {
            row.statusLine = QLatin1Char('@') + *u.username;
        }
        rows << row;
    }
    m_registeredRows.setRows(rows);

    QList<PersonRow> book;
    for (qsizetype i = 0; i < m_device.size(); ++i) {
        const AddressBookContact &c = m_device[i];
        // value(0) gives an empty string for an entry without numbers. Only this first number is
        // searched and shown, while matchedUser looks at the others too.
        const QString number = c.phones.value(0);
        if (!people::matchesQuery(m_query, c.displayName, number))
            continue;
        // The key uses the index in m_device, not the position among the filtered rows: the third
        // entry stays "book:2" whatever the query is.
        PersonRow row{.key = QStringLiteral("book:") + QString::number(i), .name = c.displayName, .phone = number};
        if (const auto m = matchedUser(c)) {
            // name keeps the address book's wording, while displayName takes the one from the
            // service.
            row.userId = m->id;
            row.displayName = m->displayName;
            row.photo = m->profilePhoto.value_or(QString());
            row.about = m->about.value_or(QString());
            row.online = m->isOnline;
            row.verified = m->isVerified;
            row.matched = true;
            row.statusLine = (m->isOnline ? QStringLiteral("Online · ") : QStringLiteral("On NOLU · ")) + number;
            row.statusKind = m->isOnline ? 1 : 2;
        } else {
            row.statusLine = number;
        }
        book << row;
    }
    m_phoneRows.setRows(book);
    // One signal serves the query, flag, count and text properties, so code that changes m_loading
    // or m_permissionDenied has to reach a rebuild afterwards.
    Q_EMIT changed();
}

void ContactsController::openChat(const QString &userId)
{
    const auto found = user(userId);
    if (!found)
        return;
    QPointer<ContactsController> self(this);
    // The lambda captures nothing and gets its state as parameters. Parameters are copied into the
    // coroutine's frame, whereas captures would vanish with the temporary lambda while the task is
    // suspended.
    async::spawn(
        [](QPointer<ContactsController> self, UserModel user) -> QCoro::Task<> {
            const auto conversationId = co_await people::privateConversationWith(user.id);
            if (!conversationId || !self)
                co_return;
            // Read after the wait, so the layout at that moment decides where the chat opens, not
            // the one at the time of the press.
            if (self->m_selectsInPlace)
                Q_EMIT self->conversationSelected(*conversationId);
            else
                people::pushChat(*conversationId, ChatRoute::personExtras(user.displayName, user.profilePhoto, user.id));
        }(self, *found),
        "ContactsController::openChat");
}

void ContactsController::startCall(const QString &userId, bool video)
{
    // An id that is not among the stored users is ignored without a notice.
    if (const auto found = user(userId))
        people::startCall(*found, video);
}

void ContactsController::inviteContact(const QString &name, const QString &phone)
{
    QPointer<ContactsController> self(this);
    // Turns empty text into nullopt, so the invite service sees a missing value instead of an
    // empty one.
    auto optional = [](const QString &v) { return v.isEmpty() ? std::nullopt : std::optional<QString>(v); };
    async::spawn(
        [](QPointer<ContactsController> self, std::optional<QString> phone,
           std::optional<QString> name) -> QCoro::Task<> {
            const bool shared = co_await InviteService::invite(std::move(phone), std::move(name));
            if (!shared && self)
                NoluToast::show(snackBarHostProvider(), kInviteFailed, 4000, NoluToast::Kind::Error);
        }(self, optional(phone), optional(name)),
        "ContactsController::invite");
}

} // namespace nolu
