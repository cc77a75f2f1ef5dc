#pragma once

// Other users' profiles and the photos shared in a private chat, each loaded
// once per id and kept: opening a user again shows the first answer. Both are
// the signed-in user's data and are dropped when another session starts.

#include "features/auth/models/UserModel.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <optional>

namespace nolu {

class UserProfiles : public QObject {
    Q_OBJECT
public:
    static UserProfiles &instance();

    // GET "/users/<id>": the user; none with `failed` clear when the service
    // answers that there is no such user (404), none with `failed` set for
    // every other failure (offline, an answer that is no user).
    struct ProfileAnswer {
        std::optional<UserModel> user;
        bool failed = false;
    };
    QCoro::Task<ProfileAnswer> profile(QString userId);
    // GET "/messages" of the conversation: the image addresses, or the
    // failure's text (a failed load is not kept: the next call asks again).
    struct SharedMedia {
        QStringList photos;
        std::optional<QString> error;
    };
    QCoro::Task<SharedMedia> sharedMedia(QString conversationId);

    void clear();

private:
    QHash<QString, std::optional<UserModel>> m_profiles;
    QHash<QString, QStringList> m_media;
    quint64 m_session = 0; // moves on at each clear: answers from before it are dropped
};

} // namespace nolu
