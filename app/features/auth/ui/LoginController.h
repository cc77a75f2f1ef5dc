#pragma once

// The login wizard on "/login": 1 entry (phone code or password), 2 the
// six-digit code, 3 the profile of a new or unnamed account. One busy flag and
// one error text serve all steps.
//
// A code check signs the user in before step 3 is shown, so the controller
// holds "/login" on the router from just before the check until the profile
// is done, the user leaves, or the screen closes.

#include "core/media/ImagePicker.h"
#include "features/auth/ui/ResendTimer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <optional>

namespace nolu {

class ApiClient;
class AuthNotifier;
class AuthRepository;
class Router;
struct LoginResult;

class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool passwordMode READ passwordMode WRITE setPasswordMode NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString dialCode READ dialCode NOTIFY changed)
    Q_PROPERTY(QString phoneDigits READ phoneDigits NOTIFY changed)
    Q_PROPERTY(QString shownNumber READ shownNumber NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(nolu::ResendTimer *resend READ resend CONSTANT)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY profileChanged)
    Q_PROPERTY(QString about MEMBER m_about NOTIFY profileChanged)
    Q_PROPERTY(QString photoUrl READ photoUrl NOTIFY profileChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY profileChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
public:
    static inline const QString kRoute = QStringLiteral("/login");

    explicit LoginController(QObject *parent = nullptr);
    ~LoginController() override;

    // Tests pass their own pieces; otherwise the shared ones are used.
    void setDependencies(ApiClient *api, AuthNotifier *auth, AuthRepository *repository, Router *router,
                         ImagePicker *picker);

    int step() const { return m_step; }
    bool passwordMode() const { return m_passwordMode; }
    void setPasswordMode(bool on);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_error; }
    QString dialCode() const { return m_dialCode; }
    QString phoneDigits() const { return m_phoneDigits; }
    QString shownNumber() const { return m_shownNumber; }
    QString title() const;
    ResendTimer *resend() { return &m_resend; }
    QString code() const { return m_code; }
    QString name() const { return m_name; }
    QString about() const { return m_about; }
    QString photoUrl() const;
    bool hasPhoto() const { return m_photo.has_value(); }
    std::optional<PickedImage> photo() const { return m_photo; }
    bool cameraAvailable() const;
    bool holding() const { return m_hold != 0; }

    // The phone field changed: its dial code (with or without "+") and number.
    Q_INVOKABLE void setPhone(const QString &dialCode, const QString &number);
    // Only the country changed.
    Q_INVOKABLE void setCountry(const QString &dialCode);

    // "Next" of the phone mode: checks the number and asks for confirmation
    // through confirmationRequested; confirmNumber(true) then sends the code.
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void confirmNumber(bool ok);
    // "Log In" of the password mode.
    Q_INVOKABLE void passwordLogin(const QString &identifier, const QString &password);
    // The code field's text: digits only, at most six; the sixth verifies.
    Q_INVOKABLE void setCode(const QString &text);
    // The code field holds `code`; a check already running ignores it.
    Q_INVOKABLE void verifyCode(const QString &code);
    Q_INVOKABLE void resendCode();
    // "Wrong number?": back to step 1, the code and error kept.
    Q_INVOKABLE void wrongNumber();
    // The app bar's back arrow, per step.
    Q_INVOKABLE void back();
    Q_INVOKABLE void pickPhoto(int source);
    Q_INVOKABLE void removePhoto();
    // "Next" of step 3.
    Q_INVOKABLE void completeProfile();
    // The user changed a field the shown error was about.
    Q_INVOKABLE void clearError() { setError({}); }
    // The screen closed: the hold goes, timers stop, late answers do nothing.
    Q_INVOKABLE void close();

    // Test access to the running flows.
    QCoro::Task<> sendCodeTask();
    QCoro::Task<> passwordLoginTask(QString identifier, QString password);
    QCoro::Task<> verifyCodeTask(QString code);
    QCoro::Task<> resendCodeTask();
    QCoro::Task<> completeProfileTask();
    QCoro::Task<> pickPhotoTask(ImageSource source);

Q_SIGNALS:
    void changed();
    void stepChanged();
    void profileChanged();
    void codeChanged();
    // Show the dialog "Verify phone number" for `number`.
    void confirmationRequested(const QString &number);
    // Step 2 opened: empty the code field and focus it.
    void codeStepOpened();

private:
    ApiClient &api() const;
    AuthNotifier &auth() const;
    AuthRepository &repository() const;
    Router &router() const;
    ImagePicker &picker() const;
    void setStep(int step);
    void setBusy(bool busy, const QString &error);
    void setError(const QString &error);
    QString authErrorOr(const QString &fallback) const;
    void releaseHold();
    void leaveForHome();

    ApiClient *m_api = nullptr;
    AuthNotifier *m_auth = nullptr;
    AuthRepository *m_repository = nullptr;
    Router *m_router = nullptr;
    ImagePicker *m_picker = nullptr;

    int m_step = 1;
    bool m_passwordMode = false;
    bool m_busy = false;
    bool m_closed = false;
    bool m_verifying = false;
    QString m_error;
    QString m_dialCode = QStringLiteral("+91");
    QString m_phoneDigits;
    QString m_shownNumber;
    QString m_pendingDigits; // the ten digits waiting for confirmation
    QString m_code;
    QString m_name;
    QString m_about;
    std::optional<PickedImage> m_photo;
    ResendTimer m_resend;
    int m_hold = 0;
};

} // namespace nolu
