// Sign-in, registration, second factor and the master-key mirror.

#include "fake/FakeService.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace nolu::test::fake {

namespace {
// Wraps the single text in an array, the shape registration also gives its errors: a field name
// mapped to a list of messages.
QJsonObject fieldError(const QString &field, const QString &text)
{
    return QJsonObject{{field, QJsonArray{text}}};
}

// The body of every reply here that signs a user in. The caller supplies the token, so creating or
// reusing one is decided there.
QJsonObject session(const QString &token, const FakeUser &u)
{
    return QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("user"), u.toJson()}};
}

// Just the exact text "email" selects email; a missing, unknown or differently cased value such as
// "Email" falls back to sms.
QString channelOf(const ApiRequest &r)
{
    const QString c = r.text(QStringLiteral("channel"));
    return c == QLatin1String("email") ? c : QStringLiteral("sms");
}

// Where a second-factor code goes: the pending sign-in, else the bearer's user.
FakeUser *secondFactorUser(FakeService &s, const ApiRequest &r, QString *pendingToken)
{
    *pendingToken = r.text(QStringLiteral("pending_token"));
    // A pending token, once given, decides the outcome: an unknown one yields null even if the
    // request also has a valid bearer. The token is handed back through the pointer so callers can
    // tell an expired sign-in from a missing session.
    if (!pendingToken->isEmpty()) {
        const auto it = s.state().pendingSecondFactor.constFind(*pendingToken);
        return it == s.state().pendingSecondFactor.constEnd() ? nullptr : s.user(it->userId);
    }
    return s.authenticate(r);
}

// Serves both the send and the setup route. What differs is the state it leaves: a pending sign-in
// gets its channel updated, while a signed-in user gets a setup entry that the verify route later
// requires.
Reply sendSecondFactor(FakeService &s, const ApiRequest &r)
{
    QString pending;
    FakeUser *u = secondFactorUser(s, r, &pending);
    if (!u)
        return pending.isEmpty() ? FakeService::unauthorized()
                                 : FakeService::fail(401, QStringLiteral("Sign-in session expired. Please log in again."),
                                                     QStringLiteral("INVALID_PENDING_TOKEN"));
    const QString channel = channelOf(r);
    if (!pending.isEmpty())
        s.state().pendingSecondFactor[pending].channel = channel;
    else
        s.state().setupCodeByUser.insert(u->id, s.twoFactorCode());
    // The channel is part of the recorded key, so a code for asha by email is filed under
    // "email:asha", whereas the one issued at login is under "login:asha".
    s.recordCode(QStringLiteral("2fa"), channel + QLatin1Char(':') + u->username, s.twoFactorCode());
    return FakeService::ok(QJsonObject{{QStringLiteral("channel"), channel}, {QStringLiteral("cooldown"), 60}},
                           channel == QLatin1String("email") ? QStringLiteral("Code sent to your email.")
                                                             : QStringLiteral("Code sent via SMS."));
}
} // namespace

// The handlers capture the service by reference, so it must outlive its routes. Those added with
// routeAuthed are handed the user; those added with route find the user themselves, as sign-in has
// no session yet.
void registerAuthApi(FakeService &s)
{
    s.route("POST", QStringLiteral("/auth/login"), [&s](const ApiRequest &r) {
        FakeUser *u = s.findUser(r.text(QStringLiteral("identifier")));
        // An account without a password, such as one created through a phone code, is refused here
        // even when the request's password is empty too. Unknown user and wrong password get the
        // same answer.
        if (!u || u->password.isEmpty() || u->password != r.text(QStringLiteral("password")))
            return FakeService::fail(401, QStringLiteral("Invalid credentials."), QStringLiteral("INVALID_CREDENTIALS"));
        // Returns before signIn, so no session token exists until the verify route accepts the
        // code for this pending token.
        if (u->twoFactor) {
            const QString pending = QStringLiteral("pend_") + newSecret();
            s.state().pendingSecondFactor.insert(pending, {u->id, u->email.isEmpty() ? QStringLiteral("sms") : QStringLiteral("email")});
            s.recordCode(QStringLiteral("2fa"), QStringLiteral("login:") + u->username, s.twoFactorCode());
            auto orNull = [](const QString &v) { return v.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(v); };
            return FakeService::ok(QJsonObject{{QStringLiteral("requires_2fa"), true},
                                               {QStringLiteral("pending_token"), pending},
                                               {QStringLiteral("email"), orNull(u->email)},
                                               {QStringLiteral("phone"), orNull(u->phone)}},
                                   QStringLiteral("Second factor required."));
        }
        return FakeService::ok(session(s.signIn(u->id), *u), QStringLiteral("Logged in."));
    });

    s.route("POST", QStringLiteral("/auth/otp/request"), [&s](const ApiRequest &r) {
        QString phone = r.text(QStringLiteral("phone"));
        if (phone.isEmpty())
            phone = r.text(QStringLiteral("phone_number"));
        // The length is checked on the result of phoneDigits, and that same form keys the stored
        // code, so verify must normalise its number the same way to find it.
        const QString digits = phoneDigits(phone);
        if (digits.size() != 10)
            return FakeService::fail(422, QStringLiteral("The phone number is invalid."), QStringLiteral("VALIDATION_ERROR"),
                                     fieldError(QStringLiteral("phone"), QStringLiteral("Enter a valid 10-digit mobile number.")));
        // One entry is kept per number; asking again overwrites it.
        s.state().otpByPhone.insert(digits, s.otpCode());
        s.recordCode(QStringLiteral("otp"), digits, s.otpCode());
        return FakeService::ok(QJsonObject{{QStringLiteral("phone"), digits}, {QStringLiteral("expires_in"), 300}, {QStringLiteral("cooldown"), 45}},
                               QStringLiteral("OTP sent."));
    });

    s.route("POST", QStringLiteral("/auth/otp/verify"), [&s](const ApiRequest &r) {
        const QString digits = phoneDigits(r.text(QStringLiteral("phone")));
        const QString code = r.text(QStringLiteral("code")).trimmed();
        const auto it = s.state().otpByPhone.constFind(digits);
        // A wrong code leaves the entry in place, so the user can try again. A right one removes
        // it below, which makes each requested code good for one sign-in.
        if (it == s.state().otpByPhone.constEnd() || it.value() != code)
            return FakeService::fail(400, QStringLiteral("Invalid or expired code."), QStringLiteral("INVALID_OTP"));
        s.state().otpByPhone.remove(digits);
        FakeUser *u = s.findUser(digits);
        bool isNew = false;
        // For 9876543210 the username starts with "nolu_3210", followed by up to four lower-cased
        // characters of a new secret, so numbers with the same ending can still get different
        // names.
        if (!u) {
            // A new number becomes a new account with placeholder names.
            const Account a = s.addUser({.username = QStringLiteral("nolu_") + digits.right(4) + newSecret().left(4).toLower(),
                                         .password = QString(),
                                         .displayName = QStringLiteral("NOLU User"),
                                         .email = QString(),
                                         .phone = digits,
                                         .about = QString()});
            // addUser already gives the account a token. It is revoked because signIn below issues
            // the one that goes into the reply, for new and existing users alike.
            s.revokeToken(a.token);
            u = s.user(a.id);
            isNew = true;
        }
        QJsonObject data = session(s.signIn(u->id), *u);
        data.insert(QStringLiteral("is_new_user"), isNew);
        return FakeService::ok(data, QStringLiteral("Verified."));
    });

    s.route("POST", QStringLiteral("/auth/register"), [&s](const ApiRequest &r) {
        // Username and email are trimmed before the checks, so "ab " counts as two characters and
        // fails. The password is taken as typed, spaces included.
        const QString username = r.text(QStringLiteral("username")).trimmed();
        const QString email = r.text(QStringLiteral("email")).trimmed();
        const QString password = r.text(QStringLiteral("password"));
        QString phone = r.text(QStringLiteral("phone_number"));
        if (phone.isEmpty())
            phone = r.text(QStringLiteral("phone"));
        // Field errors are gathered before replying, so one 422 can name username, email and
        // password together. The conflict checks further down stop at the first hit instead.
        QJsonObject errors;
        if (username.size() < 3)
            errors.insert(QStringLiteral("username"), QJsonArray{QStringLiteral("The username must be at least 3 characters.")});
        if (!email.contains(QLatin1Char('@')))
            errors.insert(QStringLiteral("email"), QJsonArray{QStringLiteral("The email must be a valid email address.")});
        if (password.size() < 6)
            errors.insert(QStringLiteral("password"), QJsonArray{QStringLiteral("The password must be at least 6 characters.")});
        if (!errors.isEmpty())
            return FakeService::fail(422, QStringLiteral("The given data was invalid."), QStringLiteral("VALIDATION_ERROR"), errors);
        // Users are compared one by one, so the conflict reported depends on their order: if the
        // first user has the email and the second the username, the answer is EMAIL_TAKEN. Empty
        // emails and phones are skipped, as accounts without them must not clash.
        for (const auto &u : s.state().users) {
            if (u.username.compare(username, Qt::CaseInsensitive) == 0)
                return FakeService::fail(409, QStringLiteral("Username already taken."), QStringLiteral("USERNAME_TAKEN"));
            if (!u.email.isEmpty() && u.email.compare(email, Qt::CaseInsensitive) == 0)
                return FakeService::fail(409, QStringLiteral("Email already registered."), QStringLiteral("EMAIL_TAKEN"));
            if (!phone.isEmpty() && u.phone == phoneDigits(phone))
                return FakeService::fail(409, QStringLiteral("Phone number already registered."), QStringLiteral("PHONE_TAKEN"));
        }
        const Account a = s.addUser({.username = username,
                                     .password = password,
                                     .displayName = r.text(QStringLiteral("display_name")),
                                     .email = email,
                                     .phone = phone,
                                     .about = QString()});
        // Here the token from addUser is itself the session, so there is no signIn call as in the
        // phone-code route.
        return FakeService::ok(session(a.token, *s.user(a.id)), QStringLiteral("Registered."));
    });

    s.routeAuthed("POST", QStringLiteral("/auth/logout"), [&s](const ApiRequest &r, FakeUser &) {
        // Revokes the bearer token this request came with, not a token looked up from the user.
        s.revokeToken(r.log.bearer());
        return FakeService::ok(QJsonValue::Null, QStringLiteral("Logged out."));
    });

    s.route("POST", QStringLiteral("/auth/2fa/send"), [&s](const ApiRequest &r) { return sendSecondFactor(s, r); });
    s.route("POST", QStringLiteral("/auth/2fa/setup"), [&s](const ApiRequest &r) { return sendSecondFactor(s, r); });

    // Finishes two flows with one code check: a pending sign-in ends with a new session, while a
    // signed-in user switches the second factor on and keeps the current session.
    s.route("POST", QStringLiteral("/auth/2fa/verify"), [&s](const ApiRequest &r) {
        QString pending;
        FakeUser *u = secondFactorUser(s, r, &pending);
        if (!u)
            return pending.isEmpty() ? FakeService::unauthorized()
                                     : FakeService::fail(401, QStringLiteral("Sign-in session expired. Please log in again."),
                                                         QStringLiteral("INVALID_PENDING_TOKEN"));
        const QString code = r.text(QStringLiteral("code")).trimmed();
        // Checked before either flow changes state, so after a wrong code the pending token or
        // setup entry is still there for another try.
        if (code != s.twoFactorCode())
            return FakeService::fail(400, QStringLiteral("Invalid verification code."), QStringLiteral("INVALID_CODE"));
        if (!pending.isEmpty()) {
            // Spends the pending token: sending it again gets the 401 for an expired sign-in, even
            // with the right code.
            s.state().pendingSecondFactor.remove(pending);
            return FakeService::ok(session(s.signIn(u->id), *u), QStringLiteral("Verified."));
        }
        // Setup by a signed-in user: turns the second factor on, no new session.
        if (!s.state().setupCodeByUser.contains(u->id))
            return FakeService::fail(400, QStringLiteral("Request a code first."), QStringLiteral("INVALID_CODE"));
        // The entry is used up with the code, so another setup has to request a code first. Its
        // presence is what counts; the stored value is not compared.
        s.state().setupCodeByUser.remove(u->id);
        u->twoFactor = true;
        return FakeService::ok(QJsonObject{{QStringLiteral("two_factor_enabled"), true}, {QStringLiteral("user"), u->toJson()}},
                               QStringLiteral("Two-step verification enabled."));
    });

    // A user without a stored key gets an explicit null rather than an empty string, so the field
    // is present in both cases.
    s.routeAuthed("GET", QStringLiteral("/auth/keys"), [](const ApiRequest &, FakeUser &u) {
        return FakeService::ok(QJsonObject{{QStringLiteral("master_key"),
                                            u.masterKey.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(u.masterKey)}});
    });

    s.routeAuthed("POST", QStringLiteral("/auth/keys/sync"), [](const ApiRequest &r, FakeUser &u) {
        const QString key = r.text(QStringLiteral("master_key"));
        if (key.isEmpty())
            return FakeService::fail(422, QStringLiteral("The master key is required."), QStringLiteral("VALIDATION_ERROR"),
                                     fieldError(QStringLiteral("master_key"), QStringLiteral("The master key is required.")));
        // The key is stored as the text received and replaces an earlier one without comparing
        // them. An empty key is rejected above, so a sync cannot erase what is stored.
        u.masterKey = key;
        return FakeService::ok(QJsonObject{{QStringLiteral("synced"), true}}, QStringLiteral("Keys synced."));
    });
}

} // namespace nolu::test::fake
