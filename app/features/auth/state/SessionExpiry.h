#pragma once

// The one place that knows the session has expired: the service refused the
// stored token. The sign-in stays stored (nothing signs the user out by
// itself); the shell shows a banner that cannot be missed, with a way to sign
// in again. A later request the service takes with the token, or a new
// sign-in, clears it.

#include <QObject>
#include <QQmlEngine>

#include <functional>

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

    // Signs out, so the sign-in screens show; stored messages stay.
    Q_INVOKABLE void signInAgain();

Q_SIGNALS:
    void expiredChanged();

private:
    void setExpired(bool expired);

    AuthNotifier &m_auth;
    bool m_expired = false;
};

SessionExpiry &sessionExpiryProvider();

} // namespace nolu
