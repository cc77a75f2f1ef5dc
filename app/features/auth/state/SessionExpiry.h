#pragma once

// What follows when the service refuses the signed-in session's token (401).
// The session list is asked with the same token: when it lists this session
// as ended, or refuses the token again after a pause (one refusal can be a
// passing fault of the service), the session was ended from another device
// and this desktop signs out, saying so on the sign-in screens. When the service cannot be asked, the token may still come back:
// the sign-in stays and a banner that cannot be missed offers to sign in
// again; a later request the service takes, or a new sign-in, clears it.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

#include <chrono>

namespace nolu {

class ApiClient;
class AuthNotifier;

class SessionExpiry : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SessionExpiry)
    QML_SINGLETON
    Q_PROPERTY(bool expired READ expired NOTIFY expiredChanged)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    SessionExpiry(ApiClient &api, AuthNotifier &auth, QObject *parent = nullptr);
    static SessionExpiry *create(QQmlEngine *, QJSEngine *);

    bool expired() const { return m_expired; }
    QString message() const;
    bool checking() const { return m_checking; }

    // Signs out, so the sign-in screens show; stored messages stay.
    Q_INVOKABLE void signInAgain();

    static constexpr std::chrono::milliseconds kRecheckPause{1500};
    // Between a refused session list and the second ask.
    void setRecheckPause(std::chrono::milliseconds pause) { m_recheckPause = pause; }

Q_SIGNALS:
    void expiredChanged();

private:
    enum class Verdict {
        Alive,
        Ended,
        Refused,
        Unknown
    };
    void setExpired(bool expired);
    QCoro::Task<> confirm(QString token);
    QCoro::Task<Verdict> askSessionList();

    ApiClient &m_api;
    AuthNotifier &m_auth;
    bool m_expired = false;
    bool m_checking = false;
    std::chrono::milliseconds m_recheckPause = kRecheckPause;
};

SessionExpiry &sessionExpiryProvider();

} // namespace nolu
