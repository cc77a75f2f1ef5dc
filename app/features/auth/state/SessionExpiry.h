#pragma once

// What follows when the service refuses the signed-in session's token (401).
// The session list is asked once with the same token: when the service
// refuses that too (or lists this session as ended), the session was ended
// from another device and this desktop signs out, saying so on the sign-in
// screens. When the service cannot be asked, the token may still come back:
// the sign-in stays and a banner that cannot be missed offers to sign in
// again; a later request the service takes, or a new sign-in, clears it.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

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

Q_SIGNALS:
    void expiredChanged();

private:
    void setExpired(bool expired);
    QCoro::Task<> confirm(QString token);

    ApiClient &m_api;
    AuthNotifier &m_auth;
    bool m_expired = false;
    bool m_checking = false;
};

SessionExpiry &sessionExpiryProvider();

} // namespace nolu
