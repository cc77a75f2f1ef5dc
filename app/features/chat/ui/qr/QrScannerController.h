#pragma once

// The QR scanner screen's behaviour: codes read from a picture file (or a
// number or link typed in the field) become one of the payload outcomes.
// Every step that leaves the service or the app waits for the user: the
// desktop link is approved only from its sheet, a link opens only from its
// dialog (and only http or https), a scanned user or number is looked up and
// its chat opened only from its dialog, an invitation only from its dialog.
// A number typed in the field is the user's own ask and goes at once.
// While one code is handled (`isProcessing`) further codes are ignored.

#include "features/chat/ui/qr/QrPayloadParser.h"
#include "features/chat/ui/unsaved/ConnectDeps.h"

#include <QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>

namespace nolu {

class QrScannerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    // The modal spinner of a user search.
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)

public:
    static inline const QString kDeviceName = QStringLiteral("Windows Desktop");
    static inline const QString kPlatform = QStringLiteral("windows");

    explicit QrScannerController(QObject *parent = nullptr);
    QrScannerController(ConnectDeps deps, QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    bool isProcessing() const { return m_isProcessing; }
    bool searching() const { return m_searching; }

    Q_INVOKABLE void initScanner();

    // "Scan from Gallery".
    Q_INVOKABLE QCoro::QmlTask scanFromGalleryPressed();
    QCoro::Task<> scanFromGallery();
    // The codes found in one picture.
    Q_INVOKABLE void detect(const QStringList &codes);
    // "Connect Instantly" or Enter: the trimmed text goes to the user search as typed;
    // one of the app's own links in it (chat, desktop link) reads as from a picture.
    Q_INVOKABLE QCoro::QmlTask connectPressed(const QString &text);
    QCoro::Task<> connectWithUser(QString query);

    // The answers of the sheet and dialogs the screen shows.
    Q_INVOKABLE QCoro::QmlTask linkSheetClosed(bool approved);
    QCoro::Task<> answerLinkSheet(bool approved);
    Q_INVOKABLE void openUrlAnswered(bool open);
    Q_INVOKABLE QCoro::QmlTask connectAnswered(bool connect);
    QCoro::Task<> answerConnect(bool connect);
    Q_INVOKABLE void copyResult();
    Q_INVOKABLE void scanAgain();
    Q_INVOKABLE QCoro::QmlTask inviteAnswered(bool invite);
    QCoro::Task<> answerInvite(bool invite);

Q_SIGNALS:
    void isLoadingChanged();
    void isProcessingChanged();
    void searchingChanged();
    // Ask the user; each is answered through the matching call above.
    void linkDeviceAsked();
    void openUrlAsked(const QString &text);
    // A scanned code names someone to chat with: `target` as the code gives it.
    void connectAsked(const QString &target);
    void resultShown(const QString &text);
    void inviteAsked(const QString &query);

private:
    QCoro::Task<> handle(QrPayload payload);
    void setProcessing(bool on);
    void setSearching(bool on);

    ConnectDeps m_deps;
    bool m_isLoading = true;
    bool m_isProcessing = false;
    bool m_searching = false;
    // What the open sheet or dialog is about; the values never pass through QML.
    QString m_pendingSession;
    QUrl m_pendingUrl;
    QString m_pendingText;
    QString m_pendingDigits;
    QString m_pendingConnect;
};

} // namespace nolu
