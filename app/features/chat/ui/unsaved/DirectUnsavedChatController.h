#pragma once

// The unsaved-number dialog: a ten-digit national number (the country code
// is fixed to +91), looked up with the user search; the chat with the first
// user found opens on top of the screen that opened the dialog. When nobody
// is found the dialog offers the invitation.

#include "features/chat/ui/unsaved/ConnectDeps.h"

#include "core/async/Async.h"

#include <QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>

namespace nolu {

class DirectUnsavedChatController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString countryCode READ countryCode CONSTANT)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool offersInvite READ offersInvite NOTIFY stateChanged)

public:
    static inline const QString kCountryCode = QStringLiteral("+91");
    static constexpr int kDigits = 10;

    explicit DirectUnsavedChatController(QObject *parent = nullptr);
    DirectUnsavedChatController(ConnectDeps deps, QObject *parent = nullptr);

    QString countryCode() const { return kCountryCode; }
    QString phone() const { return m_phone; }
    // Keeps the digits of `text`, at most ten.
    void setPhone(const QString &text);
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }
    // The error says nobody has the number: the invitation is offered.
    bool offersInvite() const { return m_error.contains(QLatin1String("not found")); }

    // The dialog opened: everything starts afresh.
    Q_INVOKABLE void reset();
    // The dialog closed: a lookup still running changes nothing afterwards.
    Q_INVOKABLE void dismissed();
    // "Start Chat".
    Q_INVOKABLE QCoro::QmlTask submitPressed();
    QCoro::Task<> submit();
    // "Invite to NOLU via SMS": +91 and the digits.
    Q_INVOKABLE QCoro::QmlTask invitePressed();
    QCoro::Task<bool> inviteViaSms(QString phoneNumber);

Q_SIGNALS:
    void phoneChanged();
    void stateChanged();
    // The chat is opening: the dialog closes.
    void chatOpened();

private:
    void setState(bool loading, const QString &error);

    ConnectDeps m_deps;
    QString m_phone;
    bool m_loading = false;
    QString m_error;
    async::Generation m_opening;
};

} // namespace nolu
