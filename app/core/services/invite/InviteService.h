#pragma once

// The invitation to the service: a greeting, a fixed sentence and the link
// that opens a chat with the signed-in user, offered through the share
// plug-in. This desktop has no share sheet: the plug-in puts the text on the
// clipboard, and `invite` (or `InviteActions.invite` from QML) shows the
// toast that says so. Screens call one of these two.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace nolu::engine {
class SharePlugin;
}

namespace nolu {

class SnackBarHost;

enum class InviteOutcome {
    NotShared, // dismissed, unavailable or failed
    Shared,    // the share sheet reports it shared
    Copied,    // the text is on the clipboard
};

class InviteService {
public:
    static inline const QString kSubject = QStringLiteral("Invite to NOLU Messenger");
    static inline const QString kSentence =
        QStringLiteral(" Join me on NOLU Messenger — lightning fast, HD voice & video calls, and end-to-end "
                       "encrypted messaging. Connect with me: ");
    static inline const QString kCopiedToast = QStringLiteral("Copied to clipboard");

    // "https://<API host>/chat?to=<user id>", or the bare address without an id.
    static QString chatLink();
    // The link that opens a chat with `userId` (the base alone without one).
    static QString chatLinkFor(const QString &userId);
    static QString greeting(const std::optional<QString> &recipientName);
    static QString buildInviteMessage(const std::optional<QString> &recipientName = std::nullopt);

    // What became of the invitation; never throws. The phone number does not
    // change what is shared. A null plug-in means the registered one.
    static QCoro::Task<InviteOutcome> shareInvite(std::optional<QString> phoneNumber = std::nullopt,
                                                  std::optional<QString> recipientName = std::nullopt,
                                                  engine::SharePlugin *share = nullptr);
    // True only when the text was shared (or copied); never throws.
    static QCoro::Task<bool> inviteViaSms(std::optional<QString> phoneNumber = std::nullopt,
                                          std::optional<QString> recipientName = std::nullopt,
                                          engine::SharePlugin *share = nullptr);
    // inviteViaSms, plus the "Copied to clipboard" toast when the text went
    // there. A null host means the shared snack-bar host.
    static QCoro::Task<bool> invite(std::optional<QString> phoneNumber = std::nullopt,
                                    std::optional<QString> recipientName = std::nullopt, SnackBarHost *host = nullptr,
                                    engine::SharePlugin *share = nullptr);
};

// The QML form of InviteService::invite.
class InviteActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // Empty texts count as absent.
    Q_INVOKABLE void invite(const QString &phoneNumber = {}, const QString &recipientName = {});

Q_SIGNALS:
    void finished(bool shared);
};

} // namespace nolu
