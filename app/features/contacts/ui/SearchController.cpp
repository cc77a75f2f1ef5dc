/*
 * Turns typed text into a debounced people search and opens a chat with a chosen result. Text
 * flows from setText through the timer to search, then doSearch asks the service and show fills
 * the rows. Every search and every clear raises m_generation, and a running request compares its
 * own copy after each wait, so an overtaken answer changes nothing. m_users keeps the users behind
 * the rows, which openChat needs to find the person by id.
 */
#include "features/contacts/ui/SearchController.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiException.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/services/ContactNameService.h"
#include "features/contacts/ui/PeopleRules.h"
#include "features/contacts/ui/PeopleActions.h"
#include "features/conversations/models/ChatRoute.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

Q_LOGGING_CATEGORY(lcSearch, "nolu.search")

namespace nolu {

SearchController::SearchController(QObject *parent) : QObject(parent)
{
    // Single shot, and each start() begins the interval again, so a run of quick changes ends in
    // one search with the last m_pendingText.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDebounceMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { async::spawn(search(m_pendingText), "SearchController::search"); });
}

void SearchController::setText(const QString &text)
{
    if (text != m_text) {
        m_text = text;
        // The outcome belongs to the text it was found for.
        m_outcome = Outcome::None;
        Q_EMIT textChanged();
        Q_EMIT changed();
    }
    // Runs for an unchanged text too: the timer restarts, and search then drops the text if its
    // trimmed form was the last one searched.
    m_pendingText = text;
    m_timer.start();
}

void SearchController::setDebounceMs(int ms)
{
    if (ms == m_timer.interval())
        return;
    m_timer.setInterval(ms);
    Q_EMIT changed();
}

QString SearchController::hint() const
{
    // The order matters: an empty field shows the invitation, then the outcome of a finished
    // search wins over the typing hint.
    if (m_text.trimmed().isEmpty())
        return QStringLiteral("Search for people to chat with");
    if (m_outcome == Outcome::NotFound)
        return kNotFound;
    if (m_outcome == Outcome::Failed)
        return kFailedPrefix + m_failure;
    return people::searchHint(m_text);
}

void SearchController::clear()
{
    m_timer.stop();
    ++m_generation; // an answer still on its way is not shown
    // Without this, typing the same number again after a clear would be taken for a repeat and not
    // searched.
    m_lastSearched.clear();
    m_loading = false;
    m_outcome = Outcome::None;
    if (!m_text.isEmpty()) {
        m_text.clear();
        Q_EMIT textChanged();
    }
    // Its changed signal also announces the loading flag and outcome reset above.
    show({});
}

QCoro::Task<> SearchController::search(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_lastSearched)
        co_return;
    // Set before the request is awaited, so the same text coming in again meanwhile starts no
    // second request. The generation rises for short texts as well, which retires a search still
    // running for the longer number.
    m_lastSearched = trimmed;
    const quint64 generation = ++m_generation;
    m_outcome = Outcome::None;
    // Digits are counted, not characters: "+91 98765 43210" has 12 and is searched, while
    // "98765-4321" has 9 and only empties the rows.
    if (people::digitsOf(trimmed).size() >= 10) {
        co_await doSearch(trimmed, generation);
    } else {
        m_loading = false;
        show({});
    }
}

QCoro::Task<> SearchController::doSearch(QString text, quint64 generation)
{
    // The controller can be destroyed during a wait, so members are read only after this pointer
    // has been tested.
    QPointer<SearchController> self(this);
    m_loading = true;
    Q_EMIT changed();
    QList<UserModel> results;
    QSet<QString> seen;
    // A failed candidate is skipped; only when none answered is the search a failure.
    bool answered = false;
    QString failure;
    try {
        for (const QString &candidate : people::searchCandidates(text)) {
            QJsonObject envelope;
            try {
                QVariantMap query;
                query.insert(QStringLiteral("q"), candidate);
                query.insert(QStringLiteral("limit"), kLimit);
                envelope = co_await apiClientProvider().get(QStringLiteral("/users/search"), std::move(query));
                answered = true;
            } catch (const ApiException &e) {
                qCDebug(lcSearch) << "search request failed:" << e.what();
                failure = e.userMessage();
            } catch (const std::exception &e) {
                qCDebug(lcSearch) << "search request failed:" << e.what();
                failure = QString::fromUtf8(e.what());
            }
            // self is tested first because m_generation belongs to the object that may be gone.
            // Leaving here keeps the loading flag as the newer search or the clear has set it.
            if (!self || generation != m_generation)
                co_return;
            for (const UserModel &user :
                 people::usersFromData(envelope.value(QStringLiteral("data")), QStringLiteral("users"), true)) {
                // Guards against one answer naming a user twice. Candidates cannot overlap, since
                // the loop ends with the first one that finds somebody.
                if (seen.contains(user.id))
                    continue;
                seen.insert(user.id);
                results << user;
                if (user.phoneNumber && !user.phoneNumber->isEmpty())
                    async::spawn(ContactNameService::instance().checkAndSavePhoneContact(user.phoneNumber, user.id),
                                 "SearchController::checkName");
            }
            if (!results.isEmpty())
                break;
        }
    } catch (const std::exception &e) {
        qCDebug(lcSearch) << "search failed:" << e.what();
        failure = QString::fromUtf8(e.what());
    }
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    // If one candidate fails and another answers with no users, the result is NotFound; Failed
    // needs every request to have failed.
    if (results.isEmpty())
        m_outcome = answered ? Outcome::NotFound : Outcome::Failed;
    // May be filled after a successful search too; hint reads it only when the outcome is Failed.
    m_failure = failure.isEmpty() ? QStringLiteral("Something went wrong. Please try again.") : failure;
    show(results);
}

void SearchController::show(const QList<UserModel> &users)
{
    m_users = users;
    QList<PersonRow> rows;
    for (const UserModel &u : users) {
        const QString shown = ContactNameService::instance().getName(u.displayName, u.id, u.phoneNumber);
        PersonRow row{.key = u.id,
                      .userId = u.id,
                      .name = shown,
                      .displayName = u.displayName,
                      .photo = u.profilePhoto.value_or(QString()),
                      .about = u.about.value_or(QString()),
                      .phone = u.phoneNumber.value_or(QString())};
        row.online = u.isOnline;
        row.verified = u.isVerified;
        row.matched = true;
        // A shown name that differs from the service's display name is taken as coming from the
        // address book. For shown "Mum", display name "rita" and phone "+919876543210", the status
        // line becomes "~rita • +919876543210".
        row.contactBadge = shown != u.displayName;
        if (row.contactBadge && !u.displayName.isEmpty())
            row.statusLine = QLatin1Char('~') + u.displayName + QStringLiteral(" • ") + row.phone;
        else if (!row.phone.isEmpty())
            row.statusLine = row.phone;
        else if (u.username && !u.username->isEmpty())
            row.statusLine = QLatin1Char('@') + *u.username;
        rows << row;
    }
    m_rows.setRows(rows);
    Q_EMIT changed();
}

void SearchController::openChat(const QString &userId)
{
    const auto it = std::find_if(m_users.cbegin(), m_users.cend(), [&](const UserModel &u) { return u.id == userId; });
    if (it == m_users.cend())
        return;
    // Copied because a search finishing during the wait replaces m_users and would leave the
    // iterator dangling.
    const UserModel user = *it;
    m_loading = true;
    Q_EMIT changed();
    QPointer<SearchController> self(this);
    // The lambda captures nothing and takes its values as parameters: parameters are copied into
    // the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension.
    async::spawn(
        [](QPointer<SearchController> self, UserModel user) -> QCoro::Task<> {
            const auto conversationId = co_await people::privateConversationWith(user.id);
            if (!self)
                co_return;
            if (conversationId) {
                const QString shown = ContactNameService::instance().getName(user.displayName, user.id, user.phoneNumber);
                self->m_loading = false;
                Q_EMIT self->changed();
                // The current page is popped before the chat is pushed; the other way round, the
                // pop would remove the chat. From here on only locals are used, not self.
                routerProvider().popPage();
                people::pushChat(*conversationId, ChatRoute::personExtras(shown, user.profilePhoto, user.id));
                co_return;
            }
            self->m_loading = false;
            Q_EMIT self->changed();
        }(self, user),
        "SearchController::openChat");
}

} // namespace nolu
