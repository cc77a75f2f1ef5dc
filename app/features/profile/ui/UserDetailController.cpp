#include "features/profile/ui/UserDetailController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ContactNameService.h"
#include "core/theme/NoluTheme.h"
#include "core/ui/SnackBarHost.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/contacts/ui/PeopleRules.h"
#include "features/contacts/ui/PeopleActions.h"
#include "features/conversations/models/ChatRoute.h"
#include "features/conversations/state/ConversationsNotifier.h"
#include "features/profile/state/UserProfiles.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcUserDetail, "nolu.userdetail")

namespace nolu {

UserDetailController::UserDetailController(QObject *parent) : QObject(parent), m_book(addressBookProvider())
{
    // A chat locked or unlocked elsewhere (or the lists loaded) while the
    // details show: the media tab follows.
    connect(&ChatLockGate::instance(), &ChatLockGate::changed, this, &UserDetailController::followGate);
}

bool UserDetailController::mediaReachable() const
{
    return !m_conversationId.isEmpty() && ChatLockGate::instance().mayReach(m_conversationId);
}

QString UserDetailController::mediaState() const
{
    if (m_conversationId.isEmpty())
        return QStringLiteral("noChat");
    if (!mediaReachable())
        return QStringLiteral("locked");
    if (m_mediaLoading || !m_mediaLoaded)
        return QStringLiteral("loading");
    if (m_mediaError)
        return QStringLiteral("failed");
    return m_photos.isEmpty() ? QStringLiteral("empty") : QStringLiteral("photos");
}

void UserDetailController::followGate()
{
    if (m_conversationId.isEmpty())
        return;
    if (mediaReachable() && !m_mediaLoaded && !m_mediaLoading)
        async::spawn(loadMedia(), "UserDetailController::loadMedia");
    Q_EMIT changed();
}

void UserDetailController::setUserId(const QString &id)
{
    if (id == m_userId && m_phase != Phase::Loading)
        return;
    m_userId = id;
    Q_EMIT userIdChanged();
    const auto me = currentUserProvider();
    if (me && !me->id.isEmpty() && me->id == id) {
        m_phase = Phase::Own;
        Q_EMIT changed();
        return;
    }
    async::spawn(load(), "UserDetailController::load");
}

QString UserDetailController::name() const
{
    return ContactNameService::instance().getName(m_user.displayName, m_user.id, m_user.phoneNumber);
}

QVariantList UserDetailController::infoRows() const
{
    QVariantList rows;
    auto row = [&](const char *icon, const QString &label, const QString &value) {
        rows << QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                            {QStringLiteral("label"), label},
                            {QStringLiteral("value"), value}};
    };
    if (m_user.about && !m_user.about->isEmpty())
        row("info", QStringLiteral("About"), *m_user.about);
    if (m_user.phoneNumber && !m_user.phoneNumber->isEmpty())
        row("phone", QStringLiteral("Phone"), *m_user.phoneNumber);
    if (m_user.lastSeen && !m_user.isOnline)
        row("access_time", QStringLiteral("Last Seen"), people::formatLastSeen(*m_user.lastSeen));
    return rows;
}

QCoro::Task<> UserDetailController::load()
{
    QPointer<UserDetailController> self(this);
    const quint64 generation = ++m_loadGeneration;
    m_phase = Phase::Loading;
    Q_EMIT changed();
    const UserProfiles::ProfileAnswer answer = co_await UserProfiles::instance().profile(m_userId);
    if (!self || generation != m_loadGeneration)
        co_return;
    if (!answer.user) {
        // Only the service's "no such user" is a missing user; anything else
        // failed and can be tried again.
        m_phase = answer.failed ? Phase::Failed : Phase::NotFound;
        Q_EMIT changed();
        co_return;
    }
    m_user = *answer.user;
    m_phase = Phase::Loaded;
    m_isContact = false;
    Q_EMIT changed();
    resolveConversation();
    async::spawn(checkContact(generation), "UserDetailController::checkContact");
    const auto phone = m_user.phoneNumber;
    const QString id = m_user.id;
    const auto name = co_await ContactNameService::instance().checkAndSavePhoneContact(phone, id);
    if (self && name)
        Q_EMIT changed();
}

QCoro::Task<> UserDetailController::checkContact(quint64 generation)
{
    QPointer<UserDetailController> self(this);
    const QString id = m_user.id;
    bool saved = false;
    try {
        const QJsonObject envelope = co_await apiClientProvider().get(QStringLiteral("/contacts"));
        for (const UserModel &u :
             people::usersFromData(envelope.value(QStringLiteral("data")), QStringLiteral("contacts"), false))
            saved = saved || u.id == id;
    } catch (const std::exception &e) {
        // Unknown: "Add Contact" stays offered, and the service says if it is one already.
        qCDebug(lcUserDetail) << "contacts not read:" << e.what();
    }
    if (!self || generation != m_loadGeneration || !saved)
        co_return;
    m_isContact = true;
    Q_EMIT changed();
}

void UserDetailController::resolveConversation()
{
    const auto &state = conversationsProvider().state();
    if (!state.hasData())
        return;
    for (const ConversationModel &c : state.conversations) {
        if (c.type == QLatin1String("private") && c.otherUser && c.otherUser->id == m_user.id) {
            setConversation(c.id);
            return;
        }
    }
}

void UserDetailController::setConversation(const QString &id)
{
    if (id.isEmpty() || id == m_conversationId)
        return;
    m_conversationId = id;
    m_photos.clear();
    m_mediaError.reset();
    m_mediaLoaded = false;
    m_mediaLoading = false;
    ++m_mediaGeneration;
    Q_EMIT changed();
    // A locked chat's photos are asked for only once the gate opened it.
    if (mediaReachable())
        async::spawn(loadMedia(), "UserDetailController::loadMedia");
}

QCoro::Task<> UserDetailController::loadMedia()
{
    QPointer<UserDetailController> self(this);
    if (!mediaReachable())
        co_return;
    const QString conversation = m_conversationId;
    const quint64 generation = ++m_mediaGeneration;
    m_mediaLoading = true;
    m_mediaError.reset();
    Q_EMIT changed();
    const UserProfiles::SharedMedia media = co_await UserProfiles::instance().sharedMedia(conversation);
    if (!self || generation != m_mediaGeneration)
        co_return;
    m_photos = media.photos;
    m_mediaError = media.error;
    m_mediaLoading = false;
    m_mediaLoaded = true;
    Q_EMIT changed();
}

void UserDetailController::retry()
{
    if (m_phase != Phase::Failed)
        return;
    async::spawn(load(), "UserDetailController::load");
}

void UserDetailController::retryMedia()
{
    if (m_mediaLoading || !m_mediaError)
        return;
    async::spawn(loadMedia(), "UserDetailController::loadMedia");
}

void UserDetailController::startChat()
{
    if (m_phase != Phase::Loaded)
        return;
    QPointer<UserDetailController> self(this);
    async::spawn([](QPointer<UserDetailController> self, UserModel user) -> QCoro::Task<> {
        const auto conversationId = co_await people::privateConversationWith(user.id);
        if (!conversationId || !self)
            co_return;
        self->setConversation(*conversationId);
        people::pushChat(*conversationId, ChatRoute::personExtras(user.displayName, user.profilePhoto, user.id));
    }(self, m_user),
                 "UserDetailController::startChat");
}

void UserDetailController::openChatForMedia()
{
    if (m_phase != Phase::Loaded)
        return;
    // A locked chat opens through the chat screen, whose gate asks first.
    if (!m_conversationId.isEmpty() && !mediaReachable()) {
        startChat();
        return;
    }
    QPointer<UserDetailController> self(this);
    async::spawn([](QPointer<UserDetailController> self, QString userId) -> QCoro::Task<> {
        const auto conversationId = co_await people::privateConversationWith(userId);
        if (conversationId && self)
            self->setConversation(*conversationId);
    }(self, m_user.id),
                 "UserDetailController::openChatForMedia");
}

void UserDetailController::initiateCall(bool video)
{
    if (m_phase != Phase::Loaded)
        return;
    people::startCall(m_user, video,
                      m_conversationId.isEmpty() ? std::nullopt : std::optional<QString>(m_conversationId));
}

void UserDetailController::addContact()
{
    if (m_phase != Phase::Loaded || m_addingContact)
        return;
    async::spawn(addContactTask(), "UserDetailController::addContact");
}

QCoro::Task<> UserDetailController::addContactTask()
{
    QPointer<UserDetailController> self(this);
    const UserModel user = m_user;
    AddressBook &book = m_book;
    m_addingContact = true;
    Q_EMIT changed();
    SnackBarSpec notice;
    notice.durationMs = 4000;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("user_uuid"), user.id);
        co_await apiClientProvider().post(QStringLiteral("/contacts"), std::move(body));
    } catch (const ApiException &e) {
        notice.message = e.toString();
    } catch (const std::exception &e) {
        notice.message = QString::fromUtf8(e.what());
    }
    if (!notice.message.isEmpty()) {
        if (self) {
            self->m_addingContact = false;
            Q_EMIT self->changed();
            notice.background = noluThemeProvider().tError();
            notice.textColor = noluThemeProvider().onError();
            snackBarHostProvider().show(notice);
        }
        co_return;
    }
    // The book's step never stops the notice; it only decides what the notice claims.
    bool inserted = false;
    try {
        if (co_await book.requestPermission() && user.phoneNumber && !user.phoneNumber->isEmpty()) {
            const QString name = people::addressBookName(user);
            const QString mobile = *user.phoneNumber;
            co_await book.insert(name, mobile);
            inserted = true;
        }
    } catch (const std::exception &e) {
        qCDebug(lcUserDetail) << "address book insert failed:" << e.what();
    }
    if (!self)
        co_return;
    m_addingContact = false;
    if (user.id == m_user.id)
        m_isContact = true;
    Q_EMIT changed();
    notice.message = inserted ? kSavedBoth : kSavedService;
    notice.icon = QStringLiteral("check_circle");
    notice.background = noluThemeProvider().tPrimary();
    notice.textColor = noluThemeProvider().onPrimary();
    snackBarHostProvider().show(notice);
}

} // namespace nolu
