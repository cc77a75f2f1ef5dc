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

QCoro::Task<UserProfiles::ProfileAnswer> UserProfiles::profile(QString userId)
{
    if (const auto it = m_profiles.constFind(userId); it != m_profiles.constEnd()) {
        ProfileAnswer kept{*it, false};
        co_return kept;
    }
    ProfileAnswer answer;
    const quint64 session = m_session;
    try {
        const QJsonObject envelope = co_await apiClientProvider().get(ApiEndpoints::userById(userId));
        const QJsonValue data = envelope.value(QStringLiteral("data"));
        if (data.isObject())
            answer.user = UserModel::fromJson(data.toObject());
        else
            answer.failed = true;
    } catch (const ApiException &e) {
        qCDebug(lcUserProfiles) << "profile load failed:" << e.what();
        answer.failed = e.statusCode() != 404;
    } catch (const std::exception &e) {
        qCDebug(lcUserProfiles) << "profile load failed:" << e.what();
        answer.failed = true;
    }
    // Only an answer is kept: a failed load is tried again on the next visit.
    // A load that finished first for this id keeps its answer.
    if (!answer.user)
        co_return answer;
    // Asked before a sign-out: not for the account signed in now.
    if (session != m_session)
        co_return ProfileAnswer{std::nullopt, true};
    if (!m_profiles.contains(userId))
        m_profiles.insert(userId, answer.user);
    ProfileAnswer kept{m_profiles.value(userId), false};
    co_return kept;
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
        const QJsonValue data = envelope.value(QStringLiteral("data"));
        const QJsonObject wrapped = data.toObject();
        // An answer that holds no message list is a failure, not "no photos".
        if (data.isArray() || wrapped.value(QStringLiteral("messages")).isArray()
            || wrapped.value(QStringLiteral("items")).isArray() || wrapped.value(QStringLiteral("data")).isArray())
            answer.photos = people::sharedPhotos(data, AppConfig::current().apiBaseUrl());
        else
            answer.error = QStringLiteral("Could not load shared photos.");
    } catch (const ApiException &e) {
        qCDebug(lcUserProfiles) << "shared media load failed:" << e.what();
        answer.error = e.userMessage();
    } catch (const std::exception &e) {
        qCDebug(lcUserProfiles) << "shared media load failed:" << e.what();
        answer.error = QStringLiteral("Could not load shared photos.");
    }
    if (answer.error)
        co_return answer;
    // Asked before a sign-out: no answer for the account signed in now.
    if (session != m_session)
        co_return SharedMedia{{}, QStringLiteral("Could not load shared photos.")};
    if (!m_media.contains(conversationId))
        m_media.insert(conversationId, answer.photos);
    SharedMedia kept{m_media.value(conversationId), std::nullopt};
    co_return kept;
}

} // namespace nolu
