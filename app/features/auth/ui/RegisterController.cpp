/*
 * Creates an account in one of two modes that end in the same profile step. Phone mode goes from
 * number to code to profile, while direct mode collects credentials and goes straight to the
 * profile, so step 2 means something different in each. Requests to the server are refused while
 * m_loading is set, and their coroutines test a QPointer after an await before touching members.
 * Page changes leave as signals; the router itself is used just for the hold that keeps this route
 * while a signed-in user finishes the profile. m_signedInUserId remembers the account, so a failed
 * save can be retried without registering again.
 */
#include "features/auth/ui/RegisterController.h"
#include "features/auth/ui/SignInRules.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/media/ImagePicker.h"
#include "core/router/Router.h"
#include "features/auth/data/AuthRepository.h"
#include "features/auth/ui/ProfileStep.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/auth/ui/FailureText.h"
#include "features/auth/ui/SignInRules.h"

#include <QColor>
#include <QPointer>
#include <QRegularExpression>


namespace nolu {

namespace {
// Keeps the characters 0 to 9, so "+91 (12) 3" gives "91123". The static pattern is compiled once.
QString digitsOf(const QString &text)
{
    static const QRegularExpression nonDigit(QStringLiteral("\\D"));
    QString d = text;
    d.remove(nonDigit);
    return d;
}

// The trim comes after the plus is gone, so "+ 91" gives "91" as well.
QString withoutPlus(const QString &code)
{
    QString c = code;
    c.remove(QLatin1Char('+'));
    return c.trimmed();
}

// The comparison is case-sensitive. Accounts with such a name are treated as unnamed and sent to
// the profile step.
bool isPlaceholderName(const QString &name)
{
    return name == QLatin1String("NOLU User") || name.startsWith(QLatin1String("nolu_"));
}

// Gives an empty text, which shows as no error, when the notifier is not in its error state.
QString authErrorMessage()
{
    const auto *e = std::get_if<AuthError>(&authProvider().state());
    return e ? e->message : QString();
}
} // namespace

RegisterController::RegisterController(QObject *parent) : QObject(parent)
{
    // One tick a second lets m_resendSeconds count down by one per tick.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &RegisterController::onTick);
}

RegisterController::~RegisterController()
{
    // Does nothing when no hold is taken. A callback in m_routeHold must still be callable at this
    // point.
    hold(false);
}

QVariantList RegisterController::presets()
{
    struct P {
        const char *label;
        const char *color;
        const char *icon;
    };
    // A row's position is the index choosePreset takes, and removePhoto falls back to row 0, so
    // reordering changes which avatar a number means. The row count has to match kPresetCount:
    // fewer rows leave blank entries, more do not compile.
    static const P table[kPresetCount] = {
        {"Speed", "#00BFA5", "bolt"},
        {"Rocket", "#7C4DFF", "rocket_launch"},
        {"Diamond", "#00B0FF", "diamond"},
        {"Lion", "#FF9100", "pets"},
        {"Star", "#FFB300", "star"},
        {"Shield", "#3F51B5", "shield"},
    };
    QVariantList out;
    for (const P &p : table)
        out << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(p.label)},
                           {QStringLiteral("color"), QColor(QString::fromLatin1(p.color))},
                           {QStringLiteral("icon"), QString::fromLatin1(p.icon)}};
    return out;
}

QString RegisterController::title() const
{
    if (onProfileStep())
        return QStringLiteral("Complete Profile");
    if (onCodeStep())
        return QStringLiteral("Verify Code");
    return QStringLiteral("Create Account");
}

QString RegisterController::photoSource() const
{
    if (m_photo.isEmpty())
        return {};
    // The photo exists here as bytes without a file, so it is inlined as a data URL. Base64 turns
    // 3000 bytes into 4000 characters, and the text is built anew on each read.
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(m_photo.toBase64());
}

void RegisterController::setStep(int step)
{
    // Emits even for the same step, which also publishes an error that the caller cleared just
    // before.
    m_step = step;
    Q_EMIT changed();
}

void RegisterController::setError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    Q_EMIT changed();
}

void RegisterController::hold(bool on)
{
    // Repeated calls with the same value do nothing, so failure paths can release without asking
    // whether a hold is taken.
    if (m_holding == on)
        return;
    m_holding = on;
    // When a callback is set it replaces the router completely, and no handle is kept.
    if (m_routeHold) {
        m_routeHold(on);
        return;
    }
    if (on)
        m_holdHandle = routerProvider().setHold(m_routePath);
    else if (m_holdHandle)
        routerProvider().releaseHold(std::exchange(m_holdHandle, 0));
}

void RegisterController::pickPhoto(int source)
{
    QPointer<RegisterController> self(this);
    // The values are passed as parameters, not captured: parameters are copied into the
    // coroutine's frame, while captures would vanish with the lambda object at the first
    // suspension.
    async::spawn(
        [](QPointer<RegisterController> self, ImageSource source) -> QCoro::Task<> {
            const PickOptions options;
            std::optional<PickedImage> image;
            try {
                image = co_await imagePickerProvider().pick(source, options);
            } catch (const UnreadableImage &e) {
                if (self)
                    self->setError(QString::fromUtf8(e.what()));
                co_return;
            }
            // A pick without an image leaves the current photo or preset and the error untouched.
            if (self && image) {
                self->setError({});
                self->setPhoto(image->bytes, image->fileName);
            }
        }(self, ImageSource(source)),
        "RegisterController.pickPhoto");
}

void RegisterController::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    // The step restarts at 1 because step 2 is the code in one mode and the profile in the other.
    // The typed fields are kept.
    m_tick.stop();
    m_mode = mode;
    m_step = 1;
    m_error.clear();
    Q_EMIT changed();
}

void RegisterController::back()
{
    if (m_step == 1) {
        Q_EMIT closeRequested();
    } else if (onCodeStep()) {
        // The countdown belongs to the code step; sending a code again starts it afresh.
        m_tick.stop();
        setStep(1);
    } else if (onProfileStep()) {
        // Direct mode has no code step to return to, so it goes back to the credentials.
        setStep(m_mode == Mode::PhoneOtp ? 2 : 1);
    }
}

void RegisterController::logIn()
{
    Q_EMIT goRequested(QStringLiteral("/login"));
}

void RegisterController::setPhone(const QString &countryCode, const QString &nationalNumber)
{
    m_dialCode = QLatin1Char('+') + withoutPlus(countryCode);
    m_phoneNumber = nationalNumber;
    // The shown error was about the previous number. setCountryCode, in contrast, leaves it in
    // place.
    m_error.clear();
    Q_EMIT changed();
}

void RegisterController::setCountryCode(const QString &countryCode)
{
    m_dialCode = QLatin1Char('+') + withoutPlus(countryCode);
    Q_EMIT changed();
}

void RegisterController::sendOtpPressed()
{
    if (m_loading)
        return;
    const QString dial = withoutPlus(m_dialCode);
    QString digits = digitsOf(m_phoneNumber);
    if (digits.size() < 10) {
        setError(QStringLiteral("Please enter a valid 10-digit mobile number"));
        return;
    }
    if (dial != signin::kServiceDialCode) {
        setError(signin::kForeignNumberRefused);
        return;
    }
    // Longer entries pass the length check and are cut to the last ten digits: "01234567890"
    // becomes "1234567890", shown as "+91 1234567890" for dial code 91.
    m_pendingDigits = digits.right(10);
    m_pendingShown = QLatin1Char('+') + dial + QLatin1Char(' ') + m_pendingDigits;
    Q_EMIT confirmRequested(m_pendingShown);
}

void RegisterController::confirmSend()
{
    // Empty pending digits mean that no number has passed the checks of sendOtpPressed yet.
    if (m_loading || m_pendingDigits.isEmpty())
        return;
    async::spawn(confirmSendTask(), "RegisterController.send");
}

QCoro::Task<> RegisterController::confirmSendTask()
{
    QPointer<RegisterController> self(this);
    // Set before the await, so other requests are turned away while this one runs.
    m_loading = true;
    m_error.clear();
    m_shownNumber = m_pendingShown;
    Q_EMIT changed();
    try {
        const auto data = co_await authProvider().requestOtp(m_pendingDigits);
        if (!self)
            co_return;
        m_loading = false;
        // A refusal comes as an empty answer, not as an exception. The notifier's own message is
        // preferred, with a general one when it has none.
        if (!data) {
            m_error = std::holds_alternative<AuthError>(authProvider().state())
                          ? authErrorMessage()
                          : QStringLiteral("Failed to dispatch verification code. Please try again.");
            Q_EMIT changed();
            co_return;
        }
        // Digits from an earlier attempt must not be waiting in the field when step 2 opens.
        m_code.clear();
        Q_EMIT codeChanged();
        m_step = 2;
        Q_EMIT changed();
        startTimer();
        // Emitted after the step change, so the view has been told to show the code field before
        // it is asked to focus it.
        Q_EMIT focusCodeRequested();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_loading = false;
        m_error = failureText(e);
        Q_EMIT changed();
    }
}

void RegisterController::startTimer()
{
    // Begins a full period even if a countdown is running, and emits at once so the new value
    // shows before the first tick.
    m_tick.stop();
    m_resendSeconds = kResendSeconds;
    m_tick.start();
    Q_EMIT changed();
}

void RegisterController::onTick()
{
    // The last second goes to 0 and stops the timer in the same tick: from 3 the ticks give 2, 1
    // and 0, and no fourth one follows.
    if (m_resendSeconds <= 1) {
        m_resendSeconds = 0;
        m_tick.stop();
    } else {
        --m_resendSeconds;
    }
    Q_EMIT changed();
}

void RegisterController::resendOtp()
{
    if (m_loading)
        return;
    async::spawn(resendTask(), "RegisterController.resend");
}

QCoro::Task<> RegisterController::resendTask()
{
    QPointer<RegisterController> self(this);
    QString digits = digitsOf(m_phoneNumber);
    // Matches the cut made in sendOtpPressed, so the resend goes to the same ten digits.
    if (digits.size() >= 10)
        digits = digits.right(10);
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    try {
        const auto data = co_await authProvider().requestOtp(digits);
        if (!self)
            co_return;
        // The countdown restarts just for an accepted request; after a refusal it stays as it was.
        if (!data)
            m_error = authErrorMessage();
        else
            startTimer();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_error = failureText(e);
    }
    m_loading = false;
    Q_EMIT changed();
}

void RegisterController::setCode(const QString &text)
{
    const QString digits = signin::codeDigits(text);
    if (digits != m_code) {
        m_code = digits;
        Q_EMIT codeChanged();
        Q_EMIT changed();
    }
    // Stands outside the change test, so the same six digits entered again after a failure are
    // checked again.
    if (m_code.size() == 6)
        verifyOtp(m_code);
}

void RegisterController::verifyOtp(const QString &code)
{
    // A second verification while one runs could fail after the first signed
    // in and leave the user in an error state: ignore it.
    if (code.size() != 6 || m_loading)
        return;
    async::spawn(verifyTask(code), "RegisterController.verify");
}

QCoro::Task<> RegisterController::verifyTask(QString code)
{
    // m_loading is set by the tasks, not by their callers, so it is tested again right before this
    // one sets it.
    if (code.size() != 6 || m_loading)
        co_return;
    QPointer<RegisterController> self(this);
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    // The profile step must stay on this public route once signed in.
    hold(true);
    try {
        const auto result = co_await authProvider().verifyOtp(code, digitsOf(m_phoneNumber));
        if (!self)
            co_return;
        m_loading = false;
        // The code was refused and nobody is signed in: the route is freed and the code step stays
        // open for another try.
        if (!result) {
            hold(false);
            m_error = authErrorMessage();
            Q_EMIT changed();
            co_return;
        }
        const QString name = result->user ? result->user->displayName.trimmed() : QString();
        // setMode keeps this id, so completeTask still recognises the account if the user switches
        // to direct mode afterwards.
        if (result->user)
            m_signedInUserId = result->user->id;
        // Skipping the profile needs all three: a returning account, a name, and one that is not a
        // placeholder. A missing user gives an empty name and so leads to the profile step.
        if (!result->isNewUser && !name.isEmpty() && !isPlaceholderName(name)) {
            hold(false);
            Q_EMIT changed();
            Q_EMIT goRequested(QStringLiteral("/home"));
            co_return;
        }
        m_tick.stop();
        m_name = isPlaceholderName(name) ? QString() : name;
        const QString about = result->user ? result->user->about.value_or(QString()) : QString();
        // The default about text does not count as the user's own: the field starts empty, and the
        // registration rules then ask for at least 5 characters.
        m_bio = (about.isEmpty() || about == kDefaultAbout) ? QString() : about;
        Q_EMIT fieldsChanged();
        m_step = 3;
        Q_EMIT changed();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        hold(false);
        m_loading = false;
        m_error = failureText(e);
        Q_EMIT changed();
    }
}

void RegisterController::continueDirect()
{
    static const QRegularExpression userPattern(QStringLiteral("^[a-zA-Z0-9_]+$"));
    static const QRegularExpression emailPattern(QStringLiteral("^[^@]+@[^@]+\\.[^@]+$"));
    const QString user = m_username.trimmed();
    const QString mail = m_email.trimmed();
    // The first broken rule wins, so one message shows at a time. The password is measured
    // untrimmed.
    if (user.size() < 3)
        setError(QStringLiteral("Username must be at least 3 characters"));
    else if (!userPattern.match(user).hasMatch())
        setError(QStringLiteral("Username can only contain letters, numbers, and underscores"));
    else if (mail.isEmpty() || !emailPattern.match(mail).hasMatch())
        setError(QStringLiteral("Please enter a valid email address"));
    else if (m_password.size() < 6)
        setError(QStringLiteral("Password must be at least 6 characters"));
    else {
        // Nothing is sent yet; completeTask creates the account together with the profile.
        m_error.clear();
        setStep(2);
    }
}

void RegisterController::setBio(const QString &v)
{
    // Text beyond the limit is cut off silently, without an error.
    const QString cut = v.left(kBioLimit);
    if (cut == m_bio)
        return;
    m_bio = cut;
    Q_EMIT fieldsChanged();
}

void RegisterController::setPhoto(const QByteArray &bytes, const QString &fileName)
{
    // Empty bytes are ignored, so they cannot wipe the current avatar.
    if (bytes.isEmpty())
        return;
    m_photo = bytes;
    m_photoFileName = fileName;
    // Photo and preset exclude each other; -1 means that no preset is chosen.
    m_preset = -1;
    Q_EMIT avatarChanged();
}

void RegisterController::choosePreset(int index)
{
    if (index < 0 || index >= kPresetCount)
        return;
    m_photo.clear();
    m_photoFileName.clear();
    m_preset = index;
    Q_EMIT avatarChanged();
    setError(QString());
}

void RegisterController::removePhoto()
{
    m_photo.clear();
    m_photoFileName.clear();
    m_preset = 0;
    Q_EMIT avatarChanged();
}

void RegisterController::completeProfile()
{
    if (m_loading)
        return;
    async::spawn(completeTask(), "RegisterController.complete");
}

QCoro::Task<> RegisterController::completeTask()
{
    if (m_loading)
        co_return;
    QPointer<RegisterController> self(this);
    // Trimmed copies serve both the check and the requests, so edits made while the task waits do
    // not reach the server.
    const QString name = m_name.trimmed();
    const QString bio = m_bio.trimmed();
    const QString problem = ProfileStep::check(ProfileStep::kRegisterRules, name, bio);
    if (!problem.isEmpty()) {
        setError(problem);
        co_return;
    }
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    // The reference is to the shared notifier, not to a member, and is used across the awaits
    // below.
    AuthNotifier &auth = authProvider();
    try {
        // A retry after this screen already created the account goes on with
        // the profile: registering again would only be refused.
        const auto current = userOf(auth.state());
        // The recorded id must match the user signed in now; after a sign-out or a change of
        // account, registration runs again.
        const bool alreadyIn = !m_signedInUserId.isEmpty() && current && current->id == m_signedInUserId;
        if (m_mode == Mode::Direct && !alreadyIn) {
            const QString mobileDigits = digitsOf(m_mobile);
            // The phone is optional here: without digits it is sent as absent, not as an empty
            // text.
            const std::optional<QString> phone =
                mobileDigits.isEmpty() ? std::nullopt : std::optional<QString>(mobileDigits);
            // Registering signs the user in, so the hold has to be in place before the await.
            hold(true);
            // The username is lowercased on sending, so "Abc_1" registers as "abc_1"; the password
            // goes as typed.
            co_await auth.registerAccount(name, m_email.trimmed(), m_password, phone, m_username.trimmed().toLower());
            if (!self)
                co_return;
            // A refusal shows in the notifier's state, so both an error and a missing session
            // count as failure.
            if (std::holds_alternative<AuthError>(auth.state()) || !auth.authenticated()) {
                hold(false);
                m_loading = false;
                m_error = authErrorMessage();
                Q_EMIT changed();
                co_return;
            }
            // Relies on the test above, since the user is dereferenced unchecked. Recording the id
            // before the save is what lets a retry skip registration.
            m_signedInUserId = userOf(auth.state())->id;
        }
        std::optional<ProfileStep::Photo> photo;
        // The path stays empty, so ProfileStep::save takes its branch for bytes.
        if (!m_photo.isEmpty())
            photo = ProfileStep::Photo{{}, m_photo, m_photoFileName};
        co_await ProfileStep::save(authRepositoryProvider(), apiClientProvider(), bio, name, photo);
        if (!self)
            co_return;
        // The signed-in profile still has the name from before this step.
        co_await auth.refreshProfile();
        if (!self)
            co_return;
        m_loading = false;
        Q_EMIT changed();
        hold(false);
        // Emitted last: a receiver may close the screen, and nothing after this touches a member.
        Q_EMIT goRequested(QStringLiteral("/home"));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // When the save fails, the hold and the step stay, so the user can try again on this
        // route.
        m_loading = false;
        m_error = failureText(e);
        Q_EMIT changed();
    }
}

} // namespace nolu
