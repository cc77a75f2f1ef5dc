#pragma once

// The registration screen's behaviour for both ways of signing up: by phone
// (number, confirmation, SMS code, profile) and directly (account details,
// profile, then the account is created). The QML page draws the current step
// and forwards navigation, the confirmation dialog and the photo picker.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>

#include <functional>

namespace nolu {

class RegisterController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool onProfileStep READ onProfileStep NOTIFY changed)
    Q_PROPERTY(bool onCodeStep READ onCodeStep NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dialCode READ dialCode NOTIFY changed)
    Q_PROPERTY(QString phoneNumber READ phoneNumber NOTIFY changed)
    Q_PROPERTY(QString shownNumber READ shownNumber NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY changed)
    Q_PROPERTY(int resendSeconds READ resendSeconds NOTIFY changed)
    Q_PROPERTY(QString username MEMBER m_username NOTIFY fieldsChanged)
    Q_PROPERTY(QString email MEMBER m_email NOTIFY fieldsChanged)
    Q_PROPERTY(QString mobile MEMBER m_mobile NOTIFY fieldsChanged)
    Q_PROPERTY(bool passwordHidden MEMBER m_passwordHidden NOTIFY fieldsChanged)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY fieldsChanged)
    Q_PROPERTY(QString bio READ bio WRITE setBio NOTIFY fieldsChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY avatarChanged)
    Q_PROPERTY(QString photoSource READ photoSource NOTIFY avatarChanged)
    Q_PROPERTY(int preset READ preset NOTIFY avatarChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    enum class Mode {
        PhoneOtp,
        Direct
    };
    Q_ENUM(Mode)

    static constexpr int kResendSeconds = 45;
    static constexpr int kBioLimit = 140;
    static constexpr int kPresetCount = 6;
    static inline const QString kDefaultAbout = QStringLiteral("Hey there! I am using NOLU.");

    explicit RegisterController(QObject *parent = nullptr);
    ~RegisterController() override;

    // Step 1 of either mode: the mode selector.
    Q_INVOKABLE void setMode(Mode mode);
    Q_INVOKABLE void back();
    Q_INVOKABLE void logIn();

    // Phone entry: what the phone field reports.
    Q_INVOKABLE void setPhone(const QString &countryCode, const QString &nationalNumber);
    Q_INVOKABLE void setCountryCode(const QString &countryCode);
    // Checks the number and asks for confirmation (confirmRequested).
    Q_INVOKABLE void sendOtpPressed();
    // The dialog's "OK": sends the code.
    Q_INVOKABLE void confirmSend();
    Q_INVOKABLE void resendOtp();
    // The code field: digits only, at most six; the sixth verifies.
    Q_INVOKABLE void setCode(const QString &text);
    // Ignored unless exactly six characters, and while a request runs.
    Q_INVOKABLE void verifyOtp(const QString &code);

    // Account details.
    Q_INVOKABLE void setPassword(const QString &password) { m_password = password; }
    Q_INVOKABLE void continueDirect();

    // Profile.
    Q_INVOKABLE void setPhoto(const QByteArray &bytes, const QString &fileName);
    // The photo sheet: camera or files (ImagePickerService.Source); a cancel
    // or a failure changes nothing.
    Q_INVOKABLE void pickPhoto(int source);
    // The public route this screen was opened on ("/register", "/join", "/invite").
    Q_INVOKABLE void setRoutePath(const QString &path) { m_routePath = path; }
    Q_INVOKABLE void choosePreset(int index);
    Q_INVOKABLE void removePhoto();
    Q_INVOKABLE void completeProfile();
    Q_INVOKABLE static QVariantList presets();
    // The user changed a field the shown error was about.
    Q_INVOKABLE void clearError() { setError({}); }

    Mode mode() const { return m_mode; }
    int step() const { return m_step; }
    bool onProfileStep() const { return m_step == (m_mode == Mode::PhoneOtp ? 3 : 2); }
    bool onCodeStep() const { return m_mode == Mode::PhoneOtp && m_step == 2; }
    QString title() const;
    QString dialCode() const { return m_dialCode; }
    QString phoneNumber() const { return m_phoneNumber; }
    QString shownNumber() const { return m_shownNumber; }
    QString code() const { return m_code; }
    bool canVerify() const { return !m_loading && m_code.size() == 6; }
    int resendSeconds() const { return m_resendSeconds; }
    QString username() const { return m_username; }
    QString email() const { return m_email; }
    QString mobile() const { return m_mobile; }
    bool passwordHidden() const { return m_passwordHidden; }
    QString name() const { return m_name; }
    QString bio() const { return m_bio; }
    void setBio(const QString &v);
    bool hasPhoto() const { return !m_photo.isEmpty(); }
    QString photoSource() const;
    QByteArray photoBytes() const { return m_photo; }
    int preset() const { return m_preset; }
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error; }

    // Injection points: the countdown tick, and the hold that keeps this
    // screen on its public route while the user is signed in mid-way.
    void setTickIntervalMs(int ms) { m_tick.setInterval(ms); }
    void setRouteHold(std::function<void(bool)> hold) { m_routeHold = std::move(hold); }

    // The running operations, for tests to await.
    QCoro::Task<> confirmSendTask();
    QCoro::Task<> resendTask();
    QCoro::Task<> verifyTask(QString code);
    QCoro::Task<> completeTask();

Q_SIGNALS:
    void changed();
    void codeChanged();
    void fieldsChanged();
    void avatarChanged();
    void confirmRequested(const QString &shownNumber);
    void focusCodeRequested();
    void goRequested(const QString &location);
    void closeRequested();

private:
    void setStep(int step);
    void setError(const QString &text);
    void startTimer();
    void onTick();
    void hold(bool on);

    Mode m_mode = Mode::PhoneOtp;
    int m_step = 1;
    QString m_dialCode = QStringLiteral("+91");
    QString m_phoneNumber;
    QString m_shownNumber;
    QString m_pendingShown;
    QString m_pendingDigits;
    QString m_code;
    int m_resendSeconds = kResendSeconds;
    QTimer m_tick;
    QString m_username;
    QString m_email;
    QString m_password;
    QString m_mobile;
    bool m_passwordHidden = true;
    QString m_name;
    QString m_bio;
    QByteArray m_photo;
    QString m_photoFileName;
    int m_preset = 0;
    bool m_loading = false;
    QString m_error;
    // This screen created the account (or signed in) already: a retry of the
    // profile step goes on with the profile update.
    QString m_signedInUserId;
    bool m_holding = false;
    int m_holdHandle = 0;
    QString m_routePath = QStringLiteral("/register");
    std::function<void(bool)> m_routeHold;
};

} // namespace nolu
