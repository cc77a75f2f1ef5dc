/*
 * Runs the six-digit second-factor step, either to finish a sign-in or to switch the feature on.
 * open() stores the sign-in's details and decides whether a code must be requested; sendOtpTask()
 * asks for one and sets the countdown. Typed or pasted digits land in a shared list of boxes, and
 * a full list starts verifyTask(), which stores the returned token, refreshes the sign-in state
 * and asks the screen to navigate or close. Both coroutines check that the controller still exists
 * after the server answers, before touching its members.
 */
#include "features/auth/ui/TwoFactorController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/models/UserModel.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/auth/ui/FailureText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcTwoFactor, "nolu.auth.twofactor")

namespace nolu {

namespace {
const QString kEmail = QStringLiteral("email");
const QString kSms = QStringLiteral("sms");

// Keeps "no value" apart from an empty string: an invalid or null QVariant gives none, while an
// empty string stays a value that only present() rejects.
std::optional<QString> textOrNone(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

bool present(const std::optional<QString> &v)
{
    return v && !v->isEmpty();
}

QString digitsOf(const QString &text)
{
    // Compiled once and reused. Without the Unicode option \D matches everything but ASCII 0-9, so
    // "12-34 5" becomes "12345".
    static const QRegularExpression nonDigit(QStringLiteral("\\D"));
    QString d = text;
    d.remove(nonDigit);
    return d;
}

// A positive whole number of seconds, or none ("45" as text does not count).
std::optional<int> cooldownOf(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue c = data.toObject().value(QStringLiteral("cooldown"));
    if (!c.isDouble())
        return std::nullopt;
    const double d = c.toDouble();
    // A fraction fails the first test: 45.5 is cut to 45 and no longer equals itself. The last
    // bound accepts up to one day, 86400 seconds, which fits an int. A rejected value makes the
    // caller use its default cooldown.
    if (d != double(qint64(d)) || d <= 0 || d > 24 * 3600)
        return std::nullopt;
    return int(d);
}
} // namespace

TwoFactorController::TwoFactorController(QObject *parent) : QObject(parent)
{
    // The list must hold kBoxCount entries from the start, because boxEdited() and paste() write
    // to it by index.
    for (int i = 0; i < kBoxCount; ++i)
        m_boxes << QString();
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &TwoFactorController::onTick);
    // Reading goes through a stored function that pasteFromClipboard() calls. A missing clipboard
    // yields empty text, which paste() ignores.
    m_clipboard = [] {
        const QClipboard *board = QGuiApplication::clipboard();
        return board ? board->text() : QString();
    };
}

TwoFactorController::~TwoFactorController() = default;

void TwoFactorController::open(const QVariant &pendingToken, const QVariant &email, const QVariant &phone, bool isSetup,
                               const QString &method)
{
    // Only the first call counts, so opening again can neither replace the details nor request
    // another code.
    if (m_opened)
        return;
    m_opened = true;
    m_pendingToken = textOrNone(pendingToken);
    m_email = textOrNone(email);
    m_phone = textOrNone(phone);
    m_isSetup = isSetup;
    // The sign-in's own code went out on the usual channel: e-mail when an
    // address is known, else SMS.
    const QString usual = present(m_email) ? kEmail : kSms;
    // Any other method text falls back to the usual channel. With an e-mail address known and
    // "sms" chosen, the channel differs from the usual "email", so a code is requested below even
    // though a sign-in is pending.
    const bool chosen = method == kEmail || method == kSms;
    m_channel = chosen ? method : usual;
    Q_EMIT changed();
    // A method chosen on the method screen other than the usual one needs its
    // own code; so does every opening without a pending sign-in.
    if (!m_pendingToken || m_channel != usual)
        sendOtp(m_channel);
    // The countdown starts even when nothing was requested here, as the sign-in has then just sent
    // its own code. A later reply to sendOtp() restarts it with the server's cooldown.
    startResendTimer();
}

QString TwoFactorController::title() const
{
    return m_isSetup ? QStringLiteral("Enable 2FA") : QStringLiteral("Verify Your Identity");
}

QString TwoFactorController::instruction() const
{
    if (m_channel == kEmail && m_email)
        return QStringLiteral("Enter the 6-digit verification code sent to your email:\n") + *m_email;
    if (present(m_phone))
        return QStringLiteral("Enter the 6-digit verification code sent via SMS to:\n") + *m_phone;
    return QStringLiteral("Enter the 6-digit verification code sent to your account");
}

bool TwoFactorController::showChannelSelector() const
{
    return present(m_email) && present(m_phone);
}

QString TwoFactorController::resendLabel() const
{
    if (m_cooldown > 0)
        return QStringLiteral("Resend code in %1 s").arg(m_cooldown);
    return QStringLiteral("Resend code via ") + m_channel.toUpper();
}

QVariantMap TwoFactorController::methodScreenExtras() const
{
    // A missing value becomes an invalid QVariant, which textOrNone() turns back into none if
    // these extras are handed to open() again.
    auto orNull = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
    return {
        {QStringLiteral("pending_token"), orNull(m_pendingToken)},
        {QStringLiteral("email"), orNull(m_email)},
        {QStringLiteral("phone"), orNull(m_phone)},
        {QStringLiteral("is_setup"), m_isSetup},
    };
}

void TwoFactorController::setError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    Q_EMIT changed();
}

void TwoFactorController::setBoxes(const QStringList &boxes)
{
    m_boxes = boxes;
    Q_EMIT boxesChanged();
}

void TwoFactorController::startResendTimer(int seconds)
{
    m_cooldown = seconds;
    m_tick.stop();
    m_tick.start();
    Q_EMIT changed();
}

void TwoFactorController::onTick()
{
    // The tick that takes 1 to 0 still reports the change; the timer itself stops on the following
    // tick.
    if (m_cooldown <= 0) {
        m_tick.stop();
        return;
    }
    --m_cooldown;
    Q_EMIT changed();
}

void TwoFactorController::sendOtp(const QString &channel)
{
    if (m_sending)
        return;
    async::spawn(sendOtpTask(channel), "TwoFactorController.send");
}

QCoro::Task<> TwoFactorController::sendOtpTask(QString channel)
{
    // The pointer turns null if the controller is destroyed while the request runs, so it is
    // tested after the await and before any member is used.
    QPointer<TwoFactorController> self(this);
    m_sending = true;
    m_channel = channel == kEmail ? kEmail : kSms;
    m_error.clear();
    Q_EMIT changed();

    QJsonObject body;
    if (m_pendingToken)
        body.insert(QStringLiteral("pending_token"), *m_pendingToken);
    body.insert(QStringLiteral("channel"), m_channel);
    const QString path = m_isSetup ? QStringLiteral("/auth/2fa/setup") : QStringLiteral("/auth/2fa/send");
    // A copy held by the coroutine, so the message names the channel this request used whatever
    // m_channel holds by the time the reply arrives.
    const QString sentChannel = m_channel;
    try {
        const QJsonObject envelope = co_await apiClientProvider().post(path, body);
        if (!self)
            co_return;
        startResendTimer(cooldownOf(envelope).value_or(kDefaultCooldown));
        Q_EMIT snackRequested(sentChannel == kEmail ? QStringLiteral("Verification code sent to your email.")
                                                    : QStringLiteral("Verification code sent via SMS."),
                              3000, false);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const auto *api = dynamic_cast<const ApiException *>(&e);
        const QString text = failureText(e);
        // The cast gives null for failures that are not an ApiException, so a refusal is also
        // recognised by its text.
        const bool refused = (api && api->errorCode() == QStringLiteral("COOLDOWN_ACTIVE"))
                             || text.contains(QLatin1String("COOLDOWN_ACTIVE")) || text.contains(QLatin1String("wait"));
        qCInfo(lcTwoFactor) << "code request failed" << (api ? api->errorCode().value_or(QString()) : QString());
        if (refused) {
            m_error = QStringLiteral("Please wait for the timer before requesting another code.");
            // A countdown still running is left alone; only one that has reached zero is started
            // again.
            if (m_cooldown <= 0)
                startResendTimer(kCooldownAfterRefusal);
        } else {
            m_error = QStringLiteral("Failed to dispatch verification code. Please try again.");
        }
        Q_EMIT changed();
    }
    if (!self)
        co_return;
    m_sending = false;
    Q_EMIT changed();
}

void TwoFactorController::resend()
{
    // sendOtp() makes the same check, but without this one a press during a running request would
    // still empty the boxes and refill the attempts.
    if (m_sending)
        return;
    sendOtp(m_channel);
    QStringList empty;
    for (int i = 0; i < kBoxCount; ++i)
        empty << QString();
    setBoxes(empty);
    Q_EMIT focusRequested(0);
    m_error.clear();
    m_attempts = kAttempts;
    Q_EMIT changed();
}

void TwoFactorController::boxEdited(int index, const QString &text)
{
    if (index < 0 || index >= kBoxCount)
        return;
    QStringList boxes = m_boxes;
    if (text.size() <= 1) {
        boxes[index] = text;
        setBoxes(boxes);
        if (text.size() == 1 && index < kBoxCount - 1)
            Q_EMIT focusRequested(index + 1);
        else if (text.isEmpty() && index > 0)
            Q_EMIT focusRequested(index - 1);
    } else {
        // Several characters in one box are spread over it and the boxes after it. With six boxes,
        // "789" in box 4 puts 7 in box 4 and 8 in box 5, drops the 9, and the focus goes to min(4
        // + 3, 5) = 5.
        const QString digits = digitsOf(text);
        int written = 0;
        for (int k = 0; k < digits.size() && index + k < kBoxCount; ++k, ++written)
            boxes[index + k] = digits.at(k);
        // Text without a digit, such as "ab", empties the box.
        if (written == 0)
            boxes[index] = QString();
        setBoxes(boxes);
        Q_EMIT focusRequested(qMin(index + int(digits.size()), kBoxCount - 1));
    }
    codeMayBeComplete();
    setError(QString());
}

void TwoFactorController::pasteFromClipboard()
{
    QString text;
    try {
        text = m_clipboard ? m_clipboard() : QString();
    } catch (...) {
        return; // an unreadable clipboard changes nothing
    }
    paste(text);
}

void TwoFactorController::paste(const QString &text)
{
    const QString digits = digitsOf(text);
    if (digits.isEmpty())
        return;
    QStringList boxes = m_boxes;
    // Pasting starts at the first box wherever the focus is. "12 34" fills boxes 0 to 3 and moves
    // the focus to box 4; boxes beyond the pasted digits keep their content.
    for (int k = 0; k < digits.size() && k < kBoxCount; ++k)
        boxes[k] = digits.at(k);
    setBoxes(boxes);
    Q_EMIT focusRequested(qMin(int(digits.size()), kBoxCount - 1));
    codeMayBeComplete();
    setError(QString());
}

void TwoFactorController::codeMayBeComplete()
{
    if (otpValue().size() != kBoxCount)
        return;
    // -1 is no box's index, unlike the other focus requests. The code is then submitted without a
    // button press.
    Q_EMIT focusRequested(-1);
    verify();
}

void TwoFactorController::verify()
{
    if (m_verifying)
        return;
    async::spawn(verifyTask(), "TwoFactorController.verify");
}

QCoro::Task<> TwoFactorController::verifyTask()
{
    if (m_verifying)
        co_return;
    QPointer<TwoFactorController> self(this);
    const QString code = otpValue();
    // An incomplete code is turned down before any request and costs no attempt.
    if (code.size() < kBoxCount) {
        setError(QStringLiteral("Enter the complete 6-digit code"));
        co_return;
    }
    m_verifying = true;
    m_error.clear();
    Q_EMIT changed();

    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    if (m_pendingToken)
        body.insert(QStringLiteral("pending_token"), *m_pendingToken);
    try {
        const QJsonObject envelope = co_await apiClientProvider().post(QStringLiteral("/auth/2fa/verify"), body);
        if (!self)
            co_return;
        const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
        const QJsonValue tokenValue = data.value(QStringLiteral("token"));
        const QJsonValue userValue = data.value(QStringLiteral("user"));
        const std::optional<QString> token =
            tokenValue.isString() ? std::optional<QString>(tokenValue.toString()) : std::nullopt;
        // Only a sign-in needs a token in the reply; a setup succeeds without one.
        if (!token && !m_isSetup) {
            m_error = QStringLiteral("Verification failed. Please try again.");
            m_verifying = false;
            Q_EMIT changed();
            co_return;
        }
        if (token) {
            // Token and user id are stored first, so checkAuth() runs with them in place. This
            // stretch uses no members, so the sign-in is completed even if the screen closes
            // meanwhile.
            TokenStorage storage;
            co_await storage.saveToken(*token);
            if (userValue.isObject())
                co_await storage.saveUserUuid(UserModel::fromJson(userValue.toObject()).id);
            co_await authProvider().checkAuth();
        }
        if (!self)
            co_return;
        m_verifying = false;
        Q_EMIT changed();
        if (m_isSetup) {
            Q_EMIT snackRequested(QStringLiteral("Two-Step Verification enabled successfully."), 4000, true);
            Q_EMIT closeRequested();
        } else {
            Q_EMIT goRequested(QStringLiteral("/home"));
        }
        co_return;
    } catch (const ApiException &e) {
        if (!self)
            co_return;
        m_verifying = false;
        // A network failure returns before the counter is lowered, so a lost connection costs no
        // attempt. Other API failures do: with 1 left, the next one brings it to 0 and leads to
        // the pause at the end.
        if (isNetworkFailure(e)) {
            m_error = QStringLiteral("No internet connection. Please check your network and try again.");
            Q_EMIT changed();
            co_return;
        }
        --m_attempts;
        if (m_attempts <= 0)
            m_error = QStringLiteral("Too many failed attempts. Please login again.");
        else
            m_error = e.userMessage() + QStringLiteral(" (%1 attempts left)").arg(m_attempts);
        Q_EMIT changed();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_verifying = false;
        const QString text = failureText(e);
        // Failures of other kinds leave the attempts as they are. Their text is shown when shorter
        // than 120 characters, otherwise a general message replaces it.
        if (text.contains(QLatin1String("SocketException")) || text.contains(QLatin1String("TimeoutException"))
            || dynamic_cast<const async::TimeoutError *>(&e))
            m_error = QStringLiteral("No internet connection. Please check your network and try again.");
        else if (text.size() >= 120)
            m_error = QStringLiteral("Verification failed. Please try again.");
        else
            m_error = text;
        Q_EMIT changed();
        co_return;
    }
    // Out of attempts: back to the sign-in after a pause.
    if (m_attempts <= 0) {
        co_await async::delay(std::chrono::milliseconds(m_loginDelayMs));
        if (self)
            Q_EMIT goRequested(QStringLiteral("/login"));
    }
}

} // namespace nolu
