#include "features/chat/ui/qr/QrScannerController.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiException.h"
#include "core/async/Async.h"
#include "core/async/QmlTask.h"
#include "core/router/Routes.h"
#include "core/ui/NoluToast.h"
#include "core/utils/ErrorText.h"
#include "features/chat/ui/unsaved/UserSearch.h"
#include "features/conversations/models/ChatRoute.h"
#include "features/conversations/state/SavedMessages.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcQrScanner, "nolu.chat.qr")

namespace nolu {

QrScannerController::QrScannerController(QObject *parent) : QrScannerController(ConnectDeps::current(), parent) {}

QrScannerController::QrScannerController(ConnectDeps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
}

void QrScannerController::initScanner()
{
    if (!m_isLoading)
        return;
    m_isLoading = false;
    Q_EMIT isLoadingChanged();
}

void QrScannerController::setProcessing(bool on)
{
    if (m_isProcessing == on)
        return;
    m_isProcessing = on;
    Q_EMIT isProcessingChanged();
}

void QrScannerController::setSearching(bool on)
{
    if (m_searching == on)
        return;
    m_searching = on;
    Q_EMIT searchingChanged();
}

QCoro::QmlTask QrScannerController::scanFromGalleryPressed()
{
    return asQml([](QPointer<QrScannerController> self) -> QCoro::Task<> {
        if (self)
            co_await self->scanFromGallery();
    }(this));
}

QCoro::Task<> QrScannerController::scanFromGallery()
{
    QPointer<QrScannerController> self(this);
    try {
        auto choose = m_deps.choosePicture;
        const auto path = co_await choose();
        if (!self || !path)
            co_return;
        const QStringList codes = m_deps.readCodes(*path);
        if (codes.isEmpty()) {
            NoluToast::warning(snackBarHostProvider(), QStringLiteral("No QR code found in selected image."));
            co_return;
        }
        detect(codes);
    } catch (const std::exception &e) {
        if (self)
            NoluToast::error(snackBarHostProvider(), QStringLiteral("Failed to scan image: ") + QString::fromUtf8(e.what()));
    }
}

void QrScannerController::detect(const QStringList &codes)
{
    if (m_isProcessing || codes.isEmpty())
        return;
    const QString text = codes.first().trimmed();
    if (text.isEmpty())
        return;
    setProcessing(true);
    try {
        const QrPayload payload = QrPayloadParser::classify(text, m_deps.apiHost());
        async::spawn(handle(payload), "QrScanner.handle");
    } catch (const std::exception &e) {
        NoluToast::error(snackBarHostProvider(), QStringLiteral("Could not process QR: ") + errorText(e));
        setProcessing(false);
    }
}

QCoro::Task<> QrScannerController::handle(QrPayload payload)
{
    switch (payload.kind) {
    case QrPayload::Kind::LinkDevice:
        m_pendingSession = payload.value;
        Q_EMIT linkDeviceAsked();
        break;
    case QrPayload::Kind::Connect:
    case QrPayload::Kind::Digits:
        // The search and the new conversation go to the service: ask first.
        m_pendingConnect = payload.value;
        Q_EMIT connectAsked(payload.value);
        break;
    case QrPayload::Kind::OpenUrl:
        m_pendingUrl = payload.url;
        Q_EMIT openUrlAsked(payload.value);
        break;
    case QrPayload::Kind::Text:
        m_pendingText = payload.value;
        Q_EMIT resultShown(payload.value);
        break;
    case QrPayload::Kind::Empty:
        setProcessing(false);
        break;
    }
    co_return;
}

QCoro::QmlTask QrScannerController::linkSheetClosed(bool approved)
{
    return asQml(
        [](QPointer<QrScannerController> self, bool approved) -> QCoro::Task<> {
            if (self)
                co_await self->answerLinkSheet(approved);
        }(this, approved));
}

QCoro::Task<> QrScannerController::answerLinkSheet(bool approved)
{
    const QString session = std::exchange(m_pendingSession, QString());
    if (!approved || session.isEmpty()) {
        setProcessing(false);
        co_return;
    }
    QPointer<QrScannerController> self(this);
    try {
        QJsonObject body{{QStringLiteral("session_id"), session},
                         {QStringLiteral("device_name"), kDeviceName},
                         {QStringLiteral("platform"), kPlatform}};
        QString path = QStringLiteral("/auth/link/approve");
        co_await m_deps.api().post(std::move(path), std::move(body));
        if (!self)
            co_return;
        NoluToast::success(snackBarHostProvider(), QStringLiteral("Desktop linked successfully!"));
        m_deps.closeScreen();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        NoluToast::error(snackBarHostProvider(), QStringLiteral("Failed to link device: ") + errorText(e));
        setProcessing(false);
    }
}

QCoro::QmlTask QrScannerController::connectPressed(const QString &text)
{
    QString query = text.trimmed();
    if (query.isEmpty())
        return asQml([]() -> QCoro::Task<> { co_return; }());
    // The forms the app writes itself (its chat link, the contact QR's shared
    // text, a desktop link) read as they do from a picture.
    const QrPayload own = QrPayloadParser::ownLink(query, m_deps.apiHost());
    if (own.kind == QrPayload::Kind::LinkDevice) {
        if (m_isProcessing)
            return asQml([]() -> QCoro::Task<> { co_return; }());
        setProcessing(true);
        m_pendingSession = own.value;
        Q_EMIT linkDeviceAsked();
        return asQml([]() -> QCoro::Task<> { co_return; }());
    }
    if (own.kind == QrPayload::Kind::Connect)
        query = own.value;
    return asQml(
        [](QPointer<QrScannerController> self, QString query) -> QCoro::Task<> {
            if (self)
                co_await self->connectWithUser(query);
        }(this, query));
}

QCoro::Task<> QrScannerController::connectWithUser(QString query)
{
    QPointer<QrScannerController> self(this);
    setSearching(true);
    try {
        const auto user = co_await UserSearch::findFirst(m_deps.api(), query);
        if (!self)
            co_return;
        setSearching(false);
        if (user && isOwn(m_deps, user->id)) {
            const QVariant avatar = user->avatar ? QVariant(*user->avatar) : QVariant();
            const QString own = user->id;
            auto find = m_deps.findSavedMessages;
            const std::optional<QString> target = co_await find();
            if (!self)
                co_return;
            if (!target) {
                NoluToast::error(snackBarHostProvider(), SavedMessages::kNotOpened);
                setProcessing(false);
                co_return;
            }
            m_deps.replace(Routes::chatPath(*target), ChatRoute::savedMessagesExtras(own, avatar));
            co_return;
        }
        if (user) {
            const QString name = m_deps.contactName(user->name, user->id, user->phone);
            auto create = m_deps.createOrGetPrivate;
            QString userId = user->id;
            const auto conversation = co_await create(std::move(userId));
            if (!self)
                co_return;
            if (!conversation) {
                NoluToast::error(snackBarHostProvider(), QStringLiteral("Could not start chat with user."));
                setProcessing(false);
                co_return;
            }
            QVariant avatar;
            if (user->avatar)
                avatar = *user->avatar;
            else if (const auto shown = conversation->displayAvatar())
                avatar = *shown;
            m_deps.replace(Routes::chatPath(conversation->id), ChatRoute::foundUserExtras(name, avatar, user->id));
            co_return;
        }
        const QString digits = QrPayloadParser::digitsOf(query);
        if (digits.size() < 10) {
            NoluToast::warning(snackBarHostProvider(), QStringLiteral("No active NOLU user found for this QR code."));
            setProcessing(false);
            co_return;
        }
        m_pendingDigits = digits;
        Q_EMIT inviteAsked(query);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setSearching(false);
        NoluToast::error(snackBarHostProvider(), QStringLiteral("Connection failed: ") + errorText(e));
        setProcessing(false);
    }
}

void QrScannerController::openUrlAnswered(bool open)
{
    const QUrl url = std::exchange(m_pendingUrl, QUrl());
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    if (!open || !web) {
        setProcessing(false);
        return;
    }
    if (!m_deps.openExternally(url)) {
        qCInfo(lcQrScanner) << "no browser took the scanned address";
        setProcessing(false);
        return;
    }
    m_deps.closeScreen();
}

QCoro::QmlTask QrScannerController::connectAnswered(bool connect)
{
    return asQml(
        [](QPointer<QrScannerController> self, bool connect) -> QCoro::Task<> {
            if (self)
                co_await self->answerConnect(connect);
        }(this, connect));
}

QCoro::Task<> QrScannerController::answerConnect(bool connect)
{
    const QString target = std::exchange(m_pendingConnect, QString());
    if (!connect || target.isEmpty()) {
        setProcessing(false);
        co_return;
    }
    co_await connectWithUser(target);
}

void QrScannerController::copyResult()
{
    const QString text = std::exchange(m_pendingText, QString());
    m_deps.copyText(text);
    m_deps.closeScreen();
    SnackBarSpec spec;
    spec.message = QStringLiteral("Copied to clipboard");
    spec.durationMs = 4000;
    snackBarHostProvider().show(spec);
}

void QrScannerController::scanAgain()
{
    m_pendingText.clear();
    m_pendingUrl.clear();
    m_pendingConnect.clear();
    setProcessing(false);
}

QCoro::QmlTask QrScannerController::inviteAnswered(bool invite)
{
    return asQml(
        [](QPointer<QrScannerController> self, bool invite) -> QCoro::Task<> {
            if (self)
                co_await self->answerInvite(invite);
        }(this, invite));
}

QCoro::Task<> QrScannerController::answerInvite(bool invite)
{
    const QString digits = std::exchange(m_pendingDigits, QString());
    if (!invite || digits.isEmpty()) {
        setProcessing(false);
        co_return;
    }
    QPointer<QrScannerController> self(this);
    auto send = m_deps.invite;
    co_await send(digits);
    if (self)
        setProcessing(false);
}

} // namespace nolu
