#include "features/chat/ui/unsaved/DirectUnsavedChatController.h"

#include "core/api/ApiException.h"
#include "core/async/QmlTask.h"
#include "core/router/Routes.h"
#include "features/chat/ui/qr/QrPayloadParser.h"
#include "features/chat/ui/unsaved/UserSearch.h"
#include "features/conversations/models/ChatRoute.h"
#include "features/conversations/state/SavedMessages.h"

#include <QPointer>

namespace nolu {

namespace {
QString errorTextOf(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}
} // namespace

DirectUnsavedChatController::DirectUnsavedChatController(QObject *parent)
    : DirectUnsavedChatController(ConnectDeps::current(), parent)
{
}

DirectUnsavedChatController::DirectUnsavedChatController(ConnectDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
}

void DirectUnsavedChatController::setPhone(const QString &text)
{
    const QString digits = QrPayloadParser::digitsOf(text).left(kDigits);
    if (digits == m_phone)
        return;
    m_phone = digits;
    Q_EMIT phoneChanged();
}

void DirectUnsavedChatController::setState(bool loading, const QString &error)
{
    if (loading == m_loading && error == m_error)
        return;
    m_loading = loading;
    m_error = error;
    Q_EMIT stateChanged();
}

void DirectUnsavedChatController::reset()
{
    m_opening.next();
    setPhone(QString());
    setState(false, QString());
}

void DirectUnsavedChatController::dismissed()
{
    m_opening.next();
    setState(false, m_error);
}

QCoro::QmlTask DirectUnsavedChatController::submitPressed()
{
    return asQml(submit());
}

QCoro::Task<> DirectUnsavedChatController::submit()
{
    const QString digits = QrPayloadParser::digitsOf(m_phone);
    if (digits.size() < kDigits) {
        m_error = QStringLiteral("Please enter a complete 10-digit mobile number");
        Q_EMIT stateChanged();
        co_return;
    }
    if (m_loading)
        co_return;
    QPointer<DirectUnsavedChatController> self(this);
    const quint64 opening = m_opening.next();
    auto stillShown = [&] { return self && self->m_opening.isCurrent(opening); };
    setState(true, QString());
    try {
        const auto user = co_await UserSearch::findFirst(m_deps.api(), digits);
        if (!stillShown())
            co_return;
        if (!user) {
            setState(false, QStringLiteral("User not found on NOLU Messenger with this number."));
            co_return;
        }
        if (isOwn(m_deps, user->id)) {
            // One's own number: the user's own notes, not a chat titled with one's own name.
            const QVariant avatar = user->avatar ? QVariant(*user->avatar) : QVariant();
            const QString own = user->id;
            auto find = m_deps.findSavedMessages;
            const std::optional<QString> target = co_await find();
            if (!stillShown())
                co_return;
            if (!target) {
                setState(false, SavedMessages::kNotOpened);
                co_return;
            }
            setState(false, QString());
            m_opening.next();
            Q_EMIT chatOpened();
            m_deps.push(Routes::chatPath(*target), ChatRoute::savedMessagesExtras(own, avatar));
            co_return;
        }
        const QString name = m_deps.contactName(user->name, user->id, user->phone);
        auto create = m_deps.createOrGetPrivate;
        QString userId = user->id;
        const auto conversation = co_await create(std::move(userId));
        if (!stillShown())
            co_return;
        if (!conversation) {
            setState(false, QStringLiteral("Could not open conversation. Please try again."));
            co_return;
        }
        setState(false, QString());
        m_opening.next();
        Q_EMIT chatOpened();
        const auto avatar = conversation->displayAvatar();
        m_deps.push(Routes::chatPath(conversation->id),
                    ChatRoute::foundUserExtras(name, avatar ? QVariant(*avatar) : QVariant(), user->id));
    } catch (const std::exception &e) {
        if (stillShown())
            setState(false, QStringLiteral("Could not initiate chat: ") + errorTextOf(e));
    }
}

QCoro::QmlTask DirectUnsavedChatController::invitePressed()
{
    return asQml(inviteViaSms(kCountryCode + m_phone));
}

QCoro::Task<bool> DirectUnsavedChatController::inviteViaSms(QString phoneNumber)
{
    auto invite = m_deps.invite;
    co_return co_await invite(std::move(phoneNumber));
}

} // namespace nolu
