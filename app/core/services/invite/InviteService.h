#pragma once

// The invitation to the service: a greeting, a fixed sentence and the link
// that opens a chat with the signed-in user, offered through the system share
// sheet (the share plug-in; on this platform it shares nothing).

#include <QCoroTask>
#include <QString>

#include <optional>

namespace nolu::engine {
class SharePlugin;
}

namespace nolu {

class InviteService {
public:
    static inline const QString kSubject = QStringLiteral("Invite to NOLU Messenger");
    static inline const QString kSentence =
        QStringLiteral(" Join me on NOLU Messenger — lightning fast, HD voice & video calls, and end-to-end "
                       "encrypted messaging. Connect with me: ");

    // "https://<API host>/chat?to=<user id>", or the bare address without an id.
    static QString chatLink();
    static QString greeting(const std::optional<QString> &recipientName);
    static QString buildInviteMessage(const std::optional<QString> &recipientName = std::nullopt);
    // True only when the share sheet reports the text shared; never throws.
    // The phone number does not change what is shared. A null plug-in means
    // the registered one.
    static QCoro::Task<bool> inviteViaSms(std::optional<QString> phoneNumber = std::nullopt,
                                          std::optional<QString> recipientName = std::nullopt,
                                          engine::SharePlugin *share = nullptr);
};

} // namespace nolu
