/*
 * Takes a user from a phone number or a password to a signed-in session, written as small
 * coroutines. The invokable methods test the state flags and spawn a task; the task awaits the
 * notifier, then moves the step, the busy flag and the error that QML shows. The phone path runs
 * from sendCode through confirmNumber and setCode to completeProfile, which known accounts with a
 * real name skip. After an await a task looks at its QPointer before it touches a member, since
 * the controller may be gone by then. The router hold taken for the code check is given back by
 * leaveForHome, by a failed check or by close.
 */
#include "features/auth/ui/LoginController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "features/auth/data/AuthRepository.h"
#include "features/auth/data/LoginResult.h"
#include "features/auth/ui/ProfileStep.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/auth/ui/SignInRules.h"

#include <QUrl>


namespace nolu {

using namespace signin;

namespace {
// A missing value becomes an invalid QVariant instead of an empty string, so a reader of the
// extras can tell the two apart.
QVariant textOrNull(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}
} // namespace

LoginController::LoginController(QObject *parent) : QObject(parent)
{
    // Gives the profile step an about text from the start; verifyCodeTask replaces it with what
    // the account has.
    m_about = kDefaultAbout;
}

LoginController::~LoginController()
{
    // Does nothing if the screen already closed; otherwise this gives back a hold that is still
    // taken.
    close();
}

// The pointers are not owned and a null one selects the shared object. They must outlive the
// controller, whose destructor may still call the router.
void LoginController::setDependencies(ApiClient *api, AuthNotifier *auth, AuthRepository *repository, Router *router,
                                      ImagePicker *picker)
{
    m_api = api;
    m_auth = auth;
    m_repository = repository;
    m_router = router;
    m_picker = picker;
}

// These accessors resolve on each call and cache nothing, so a later setDependencies takes effect
// at the next use.
ApiClient &LoginController::api() const { return m_api ? *m_api : apiClientProvider(); }
AuthNotifier &LoginController::auth() const { return m_auth ? *m_auth : authProvider(); }
AuthRepository &LoginController::repository() const { return m_repository ? *m_repository : authRepositoryProvider(); }
Router &LoginController::router() const { return m_router ? *m_router : routerProvider(); }
ImagePicker &LoginController::picker() const { return m_picker ? *m_picker : imagePickerProvider(); }

QString LoginController::title() const
{
    switch (m_step) {
    case 2:
        return QStringLiteral("Verify your number");
    case 3:
        return QStringLiteral("Profile info");
    default:
        return m_passwordMode ? QStringLiteral("Log in with password") : QStringLiteral("Enter your phone number");
    }
}

void LoginController::setStep(int step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

// Sets flag and error together and emits even if neither changed. Passing {} clears the error;
// passing m_error keeps it.
void LoginController::setBusy(bool busy, const QString &error)
{
    m_busy = busy;
    m_error = error;
    Q_EMIT changed();
}

// Leaves the busy flag alone, which suits checks that fail before a request starts.
void LoginController::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT changed();
}

// The notifier reports a refusal through its state while its call returns an empty result, so the
// message is read from there. With an empty fallback, no error is shown when the state is not an
// AuthError.
QString LoginController::authErrorOr(const QString &fallback) const
{
    if (const auto *e = std::get_if<AuthError>(&auth().state()))
        return e->message;
    return fallback;
}

void LoginController::setPasswordMode(bool on)
{
    if (on == m_passwordMode)
        return;
    m_passwordMode = on;
    m_error.clear();
    Q_EMIT changed();
    Q_EMIT stepChanged(); // the title follows the mode
}

QString LoginController::photoUrl() const
{
    // The picker gives a plain path, but a QML image source is a URL.
    return m_photo ? QUrl::fromLocalFile(m_photo->path).toString() : QString();
}

bool LoginController::cameraAvailable() const
{
    return picker().hasCamera();
}

void LoginController::setPhone(const QString &dialCode, const QString &number)
{
    // Every plus is removed before one is added, so "91" and "+91" both give "+91". The copy is
    // needed because remove() changes the string in place.
    m_dialCode = QStringLiteral("+") + QString(dialCode).remove(u'+');
    m_phoneDigits = number;
    m_error.clear();
    Q_EMIT changed();
}

void LoginController::setCountry(const QString &dialCode)
{
    // Unlike setPhone, this keeps the number and the shown error.
    m_dialCode = QStringLiteral("+") + QString(dialCode).remove(u'+');
    Q_EMIT changed();
}

void LoginController::sendCode()
{
    if (m_busy || m_closed)
        return;
    const QString dial = QString(m_dialCode).remove(u'+').trimmed();
    const QString digits = digitsOnly(m_phoneDigits);
    if (digits.size() < 10) {
        setError(QStringLiteral("Please enter a valid 10-digit mobile number"));
        return;
    }
    // Another country's number stops here, before the dialog opens and before a code is requested.
    if (dial != kServiceDialCode) {
        setError(kForeignNumberRefused);
        return;
    }
    // A longer entry passes the length check and its last ten digits count: "01234567890" becomes
    // "1234567890".
    m_pendingDigits = digits.right(10);
    Q_EMIT confirmationRequested(QStringLiteral("+") + dial + u' ' + m_pendingDigits);
}

void LoginController::confirmNumber(bool ok)
{
    // Declining forgets the number, so a later confirmation needs a new sendCode.
    if (!ok || m_pendingDigits.isEmpty()) {
        m_pendingDigits.clear();
        return;
    }
    async::spawn(sendCodeTask(), "Login.requestOtp");
}

QCoro::Task<> LoginController::sendCodeTask()
{
    QPointer<LoginController> self(this);
    // Taking the digits out makes a confirmation good for one request; a second task finds them
    // empty and returns.
    const QString digits = std::exchange(m_pendingDigits, QString());
    // The dialog may have been open for a while, so another request can have set m_busy since
    // sendCode tested it.
    if (digits.isEmpty() || m_busy)
        co_return;
    m_shownNumber = QStringLiteral("+") + QString(m_dialCode).remove(u'+').trimmed() + u' ' + digits;
    setBusy(true, {});
    try {
        const auto answer = co_await auth().requestOtp(digits);
        // self has to be tested first: reading m_closed on a destroyed controller would be
        // invalid.
        if (!self || m_closed)
            co_return;
        // An empty answer is a refusal without an exception; the step stays where it is.
        if (!answer) {
            setBusy(false, authErrorOr(QStringLiteral("Failed to dispatch verification code. Please try again.")));
            co_return;
        }
        setBusy(false, {});
        // Removes the digits of an earlier attempt. An empty code is not six digits long, so this
        // starts no check.
        setCode(QString());
        setStep(2);
        m_resend.start(ResendTimer::kDefaultPeriod);
        Q_EMIT codeStepOpened();
    } catch (const std::exception &e) {
        if (self && !m_closed)
            setBusy(false, failureText(e));
    }
}

void LoginController::passwordLogin(const QString &identifier, const QString &password)
{
    if (m_busy || m_closed)
        return;
    async::spawn(passwordLoginTask(identifier, password), "Login.password");
}

// The parameters are taken by value because the coroutine outlives the call, and the caller's
// strings may be gone when it resumes.
QCoro::Task<> LoginController::passwordLoginTask(QString identifier, QString password)
{
    QPointer<LoginController> self(this);
    const QString id = identifier.trimmed();
    if (id.isEmpty()) {
        setError(QStringLiteral("Please enter your username, email, or phone"));
        co_return;
    }
    // The password is not trimmed, so spaces count as part of it.
    if (password.isEmpty()) {
        setError(QStringLiteral("Please enter your password"));
        co_return;
    }
    setBusy(true, {});
    try {
        const auto result = co_await auth().login(id, password);
        if (!self || m_closed)
            co_return;
        // Ends the busy state once for the three outcomes below.
        setBusy(false, m_error);
        // The login is not complete yet: the pending token and the contact details travel as route
        // extras to the page that offers the second factor.
        if (result && result->requires2fa) {
            QVariantMap extras;
            extras.insert(QStringLiteral("pending_token"), textOrNull(result->pendingToken));
            extras.insert(QStringLiteral("email"), textOrNull(result->email));
            extras.insert(QStringLiteral("phone"), textOrNull(result->phone));
            async::spawn(router().push(QStringLiteral("/auth/2fa-methods"), extras), "Login.2fa");
            co_return;
        }
        // Neither a second factor nor a user means the login was refused.
        if (!result || !result->user) {
            setError(authErrorOr(QString()));
            co_return;
        }
        router().go(QStringLiteral("/home"));
    } catch (const std::exception &e) {
        if (self && !m_closed)
            setBusy(false, failureText(e));
    }
}

void LoginController::setCode(const QString &text)
{
    const QString code = codeDigits(text);
    if (code != m_code) {
        m_code = code;
        Q_EMIT codeChanged();
    }
    // This stands outside the change test, so entering the same six digits again after a failure
    // repeats the check.
    if (m_code.size() == 6)
        verifyCode(m_code);
}

void LoginController::verifyCode(const QString &code)
{
    // The task repeats the length and m_verifying tests because it can also be called directly.
    if (code.size() != 6 || m_verifying || m_closed)
        return;
    async::spawn(verifyCodeTask(code), "Login.verifyOtp");
}

QCoro::Task<> LoginController::verifyCodeTask(QString code)
{
    QPointer<LoginController> self(this);
    // The field completing again while a check runs must not start another.
    if (code.size() != 6 || m_verifying)
        co_return;
    m_verifying = true;
    setBusy(true, {});
    // The check signs in; the profile step may have to stay on "/login".
    if (!m_hold)
        m_hold = router().setHold(kRoute);
    try {
        const auto result = co_await auth().verifyOtp(code, digitsOnly(m_phoneDigits));
        if (!self)
            co_return;
        m_verifying = false;
        if (m_closed)
            co_return;
        setBusy(false, {});
        if (!result) {
            // A refused code signs nobody in, so the hold has no purpose; step 2 stays open for
            // another try.
            releaseHold();
            setError(authErrorOr(QString()));
            co_return;
        }
        // An answer without a user counts as an unnamed account and leads to the profile step.
        const QString name = result->user ? result->user->displayName.trimmed() : QString();
        if (!result->isNewUser && !name.isEmpty() && !isPlaceholderName(name)) {
            leaveForHome();
            co_return;
        }
        m_resend.stop();
        // A placeholder is not offered as a name. The field starts empty, and the login rules then
        // demand at least one character.
        m_name = isPlaceholderName(name) ? QString() : name;
        // An about text that is present but empty is kept; the default fills in just for a missing
        // one.
        m_about = result->user && result->user->about ? *result->user->about : kDefaultAbout;
        Q_EMIT profileChanged();
        setStep(3);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_verifying = false;
        if (m_closed)
            co_return;
        releaseHold();
        setBusy(false, failureText(e));
    }
}

void LoginController::resendCode()
{
    if (m_busy || m_closed)
        return;
    async::spawn(resendCodeTask(), "Login.resend");
}

QCoro::Task<> LoginController::resendCodeTask()
{
    QPointer<LoginController> self(this);
    setBusy(true, {});
    try {
        const auto answer = co_await auth().requestOtp(lastTenDigits(m_phoneDigits));
        if (!self || m_closed)
            co_return;
        // The error is written directly because the setBusy below emits for both outcomes. A
        // refusal leaves the resend timer as it was.
        if (!answer)
            m_error = authErrorOr(QString());
        else
            m_resend.start(ResendTimer::kDefaultPeriod);
    } catch (const std::exception &e) {
        if (!self || m_closed)
            co_return;
        m_error = failureText(e);
    }
    setBusy(false, m_error);
}

void LoginController::wrongNumber()
{
    if (m_step != 2)
        return;
    m_resend.stop();
    setStep(1);
}

void LoginController::back()
{
    if (m_step == 2) {
        wrongNumber();
        return;
    }
    // The user is already signed in at step 3, so back does nothing there.
    if (m_step == 3)
        return;
    // Closing first makes late answers drop out before they can navigate away from the page the
    // user went to.
    close();
    // Reached in place of the stack (the link screen's "Log in with phone
    // number instead"): nothing is beneath, so back is the sign-in start.
    if (!router().popPage())
        router().go(QStringLiteral("/auth/desktop-link"));
}

void LoginController::pickPhoto(int source)
{
    // The integer from QML is cast without a test and must be a valid ImageSource value.
    async::spawn(pickPhotoTask(ImageSource(source)), "Login.pickPhoto");
}

QCoro::Task<> LoginController::pickPhotoTask(ImageSource source)
{
    QPointer<LoginController> self(this);
    const PickOptions options;
    std::optional<PickedImage> image;
    try {
        image = co_await picker().pick(source, options);
    } catch (const UnreadableImage &e) {
        if (self && !m_closed)
            setError(QString::fromUtf8(e.what()));
        co_return;
    }
    // A pick that returns no image keeps the earlier photo and the shown error.
    if (!self || m_closed || !image)
        co_return;
    m_photo = image;
    setError({});
    Q_EMIT profileChanged();
}

void LoginController::removePhoto()
{
    if (!m_photo)
        return;
    m_photo.reset();
    Q_EMIT profileChanged();
}

void LoginController::completeProfile()
{
    if (m_busy || m_closed)
        return;
    async::spawn(completeProfileTask(), "Login.profile");
}

QCoro::Task<> LoginController::completeProfileTask()
{
    QPointer<LoginController> self(this);
    const QString problem = ProfileStep::check(ProfileStep::kLoginRules, m_name, m_about);
    if (!problem.isEmpty()) {
        setError(problem);
        co_return;
    }
    setBusy(true, {});
    // The texts are copied before the await, so edits made during the save do not change what is
    // sent.
    const QString name = m_name.trimmed();
    const QString trimmedAbout = m_about.trimmed();
    const QString about = trimmedAbout.isEmpty() ? kDefaultAbout : trimmedAbout;
    std::optional<ProfileStep::Photo> photo;
    // With just the path set, ProfileStep::save uploads the file from disk.
    if (m_photo)
        photo = ProfileStep::Photo{m_photo->path, {}, {}};
    try {
        co_await ProfileStep::save(repository(), api(), about, name, photo);
    } catch (const std::exception &e) {
        // Step 3 and the hold stay as they are, so the user can press "Next" again.
        if (self && !m_closed)
            setBusy(false, failureText(e));
        co_return;
    }
    // Closing alone does not end the task here: the update is stored, so the refresh still runs.
    if (!self)
        co_return;
    // The cached profile still has the old name: fetch the saved one.
    co_await auth().refreshProfile();
    if (!self || m_closed)
        co_return;
    setBusy(false, {});
    leaveForHome();
}

void LoginController::leaveForHome()
{
    // The hold goes last, so it is still in place while the move to "/home" is requested.
    router().go(QStringLiteral("/home"));
    releaseHold();
}

void LoginController::releaseHold()
{
    if (!m_hold)
        return;
    // Zero means no hold. The handle is cleared before the router is called, so it cannot be
    // released twice.
    const int hold = std::exchange(m_hold, 0);
    router().releaseHold(hold);
}

void LoginController::close()
{
    if (m_closed)
        return;
    // Nothing resets this flag: a closed controller stays closed, and running tasks stop at their
    // next test of it.
    m_closed = true;
    m_resend.stop();
    releaseHold();
}

} // namespace nolu
