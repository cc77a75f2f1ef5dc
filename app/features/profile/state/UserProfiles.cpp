#include "features/profile/state/UserProfiles.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/ApiException.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/contacts/ui/PeopleRules.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUserProfiles, "nolu.userprofiles")

namespace nolu {

UserProfiles &UserProfiles::instance()
{
    static UserProfiles *profiles = [] {
        auto *p = new UserProfiles;
        QObject::connect(&authProvider(), &AuthNotifier::perUserStateReset, p, &UserProfiles::clear);
        return p;
    }();
    return *profiles;
}

void UserProfiles::clear()
{
    m_profiles.clear();
    m_media.clear();
    ++m_session;
}

QCoro::Task<std::optional<UserModel>> UserProfiles::profile(QString userId)
{
    if (const auto it = m_profiles.constFind(userId); it != m_profiles.constEnd()) {
        auto copy = *it;
        co_return copy;
    }
    std::optional<UserModel> result;
    const quint64 session = m_session;
    try {
        const QJsonObject envelope = co_await apiClientProvider().get(ApiEndpoints::userById(userId));
        const QJsonValue data = envelope.value(QStringLiteral("data"));
        if (data.isObject())
            result = UserModel::fromJson(data.toObject());
    } catch (const std::exception &e) {
        qCDebug(lcUserProfiles) << "profile load failed:" << e.what();
    }
    // Only an answer is kept: a failed load is tried again on the next visit.
    // A load that finished first for this id keeps its answer.
    if (!result)
        co_return result;
    // Asked before a sign-out: not for the account signed in now.
    if (session != m_session)
        co_return std::nullopt;
    if (!m_profiles.contains(userId))
        m_profiles.insert(userId, result);
    auto copy = m_profiles.value(userId);
    co_return copy;
}

QCoro::Task<UserProfiles::SharedMedia> UserProfiles::sharedMedia(QString conversationId)
{
    if (conversationId.isEmpty())
        co_return SharedMedia{};
    if (const auto it = m_media.constFind(conversationId); it != m_media.constEnd()) {
        SharedMedia kept{*it, std::nullopt};
        co_return kept;
    }
    SharedMedia answer;
    const quint64 session = m_session;
    try {
        QVariantMap query;
        query.insert(QStringLiteral("conversation_id"), conversationId);
        query.insert(QStringLiteral("limit"), 60);
        const QJsonObject envelope = co_await apiClientProvider().get(QStringLiteral("/messages"), std::move(query));
        answer.photos = people::sharedPhotos(envelope.value(QStringLiteral("data")), AppConfig::current().apiBaseUrl());
    } catch (const ApiException &e) {
        qCDebug(lcUserProfiles) << "shared media load failed:" << e.what();
        answer.error = e.userMessage();
    } catch (const std::exception &e) {
        qCDebug(lcUserProfiles) << "shared media load failed:" << e.what();
        answer.error = QStringLiteral("Could not load shared photos.");
    }
    if (answer.error)
        co_return answer;
    if (session != m_session)
        co_return SharedMedia{};
    if (!m_media.contains(conversationId))
        m_media.insert(conversationId, answer.photos);
    SharedMedia kept{m_media.value(conversationId), std::nullopt};
    co_return kept;
}

} // namespace nolu
