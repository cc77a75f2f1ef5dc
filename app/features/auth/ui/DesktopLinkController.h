#pragma once

// The desktop QR link: opens a link session, shows its payload as a QR code,
// and asks every 2 s whether a signed-in client approved it. An approved
// session signs in once and lands on "/home"; an expired one is replaced.
//
// Polls carry the session they belong to: one status request at a time, and
// an answer for a session that is no longer current, or that arrives after
// approval or after stop(), is dropped.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace nolu {

class ApiClient;
class AuthNotifier;
class Router;

class DesktopLinkController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY changed)
    Q_PROPERTY(QString qrSource READ qrSource NOTIFY changed)
    Q_PROPERTY(bool polling READ polling NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kPollInterval{2000};
    static inline const QString kNoDataText = QStringLiteral("Failed to generate link code");
    static inline const QString kConnectText = QStringLiteral("Could not connect to server. Click to retry.");
    static inline const QString kLinkedText = QStringLiteral("Desktop linked successfully! Welcome to NOLU.");

    explicit DesktopLinkController(QObject *parent = nullptr);
    ~DesktopLinkController() override;

    // Tests pass their own pieces; otherwise the shared ones are used.
    void setDependencies(ApiClient *api, AuthNotifier *auth, Router *router);
    void setPollInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    QString qrPayload() const { return m_payload.value_or(QString()); }
    QString qrSource() const;
    bool polling() const { return m_timer.isActive(); }
    QString sessionId() const { return m_sessionId.value_or(QString()); }

    // Opens a new session (also the retry of the error card).
    Q_INVOKABLE void start();
    // The screen closed: the poll stops and late answers do nothing.
    Q_INVOKABLE void stop();
    // "Log in with phone number instead".
    Q_INVOKABLE void openLogin();

Q_SIGNALS:
    void changed();
    // Signed in through an approved session (once).
    void linked();

private:
    ApiClient &api() const;
    AuthNotifier &auth() const;
    Router &router() const;
    QCoro::Task<> openSession(quint64 generation);
    QCoro::Task<> poll(quint64 generation, QString sessionId, QString secret);
    void tick();
    bool current(quint64 generation) const { return !m_closed && !m_approved && generation == m_generation; }

    ApiClient *m_api = nullptr;
    AuthNotifier *m_auth = nullptr;
    Router *m_router = nullptr;
    QTimer m_timer;
    quint64 m_generation = 0;
    quint64 m_inFlightFor = 0; // the generation whose status request runs
    bool m_closed = false;
    bool m_approved = false;
    bool m_loading = true;
    QString m_error;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_secret;
    std::optional<QString> m_payload;
};

} // namespace nolu
