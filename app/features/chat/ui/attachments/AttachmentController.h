#pragma once

// The attachment sheet's behaviour: the pickers (pictures, videos, any file;
// the camera option only where a camera exists), the video length check, the
// size limit and the confirmation with its caption. A confirmed file is handed
// on through uploadRequested to the upload dialog.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QCoroTask>

#include <optional>

namespace nolu {

class AttachmentController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The file waiting for the confirmation.
    Q_PROPERTY(QString pendingPath READ pendingPath NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingType READ pendingType NOTIFY pendingChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY pendingChanged)
    Q_PROPERTY(QString confirmIcon READ confirmIcon NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingFileName READ pendingFileName NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingBadge READ pendingBadge NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingSizeText READ pendingSizeText NOTIFY pendingChanged)
    Q_PROPERTY(bool pendingIsPicture READ pendingIsPicture NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingUrl READ pendingUrl NOTIFY pendingChanged)

public:
    explicit AttachmentController(QObject *parent = nullptr);

    bool cameraAvailable() const;
    bool busy() const { return m_busy; }

    QString pendingPath() const { return m_pendingPath; }
    QString pendingType() const { return m_pendingType; }
    QString confirmTitle() const;
    QString confirmIcon() const;
    QString pendingFileName() const;
    // The extension in upper case, "FILE" without one.
    QString pendingBadge() const;
    // "<MB with two decimals> MB", empty when the size is unknown.
    QString pendingSizeText() const;
    bool pendingIsPicture() const;
    QString pendingUrl() const;

    // The sheet's options.
    Q_INVOKABLE void pickGallery();
    Q_INVOKABLE void pickCamera();
    Q_INVOKABLE void pickVideo();
    Q_INVOKABLE void pickDocument();
    // The size check, then the confirmation (or the limit dialog).
    Q_INVOKABLE void offerFile(const QString &path, const QString &mediaType);
    // "Send" with the caption field's text; "Cancel" or a tap outside.
    Q_INVOKABLE void acceptConfirmation(const QString &caption);
    Q_INVOKABLE void dismissConfirmation();

Q_SIGNALS:
    void busyChanged();
    void pendingChanged();
    void confirmationRequested();
    void limitExceeded(const QString &message);
    // The confirmed file for the upload dialog; the caption is trimmed.
    void uploadRequested(const QString &filePath, const QString &mediaType, const QString &caption);

private:
    enum class Kind {
        Pictures,
        Videos,
        Any
    };
    QCoro::Task<std::optional<QString>> choose(Kind kind);
    QCoro::Task<> pickAndOffer(Kind kind, QString mediaType);
    QCoro::Task<> cameraOrGallery();
    QCoro::Task<> videoFlow();
    void setBusy(bool busy);
    void setPending(const QString &path, const QString &type);

    bool m_busy = false;
    QString m_pendingPath;
    QString m_pendingType;
    qint64 m_pendingSize = 0;
};

} // namespace nolu
