#include "features/share/ui/ShareRecipientController.h"

#include "core/async/Async.h"
#include "core/router/RootNavigator.h"
#include "core/router/Routes.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "features/chat/data/MessageRepository.h"
#include "features/share/data/ShareSender.h"
#include "core/utils/Timestamp.h"
#include "features/conversations/data/ConversationRepository.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcShareSheet, "nolu.share.sheet")

namespace nolu {

// --- the list ---

int ShareConversationList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString ShareConversationList::subtitleAt(int row) const
{
    const ConversationModel &c = m_rows.at(row);
    if (m_locked.at(row))
        return ShareRecipientController::kLockedSubtitle;
    if (c.lastMessage && !c.lastMessage->isEmpty())
        return *c.lastMessage;
    return c.isGroup() ? QStringLiteral("Group chat") : QStringLiteral("Private chat");
}

QVariant ShareConversationList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ConversationModel &c = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return c.id;
    case TypeRole:
        return c.type;
    case Qt::DisplayRole:
    case NameRole:
        return c.displayName();
    case AvatarRole:
        return c.displayAvatar().value_or(QString());
    case SubtitleRole:
        return subtitleAt(index.row());
    case IsGroupRole:
        return c.isGroup();
    case LockedRole:
        return m_locked.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ShareConversationList::roleNames() const
{
    return {{IdRole, "conversationId"},
            {TypeRole, "type"},
            {NameRole, "displayName"},
            {AvatarRole, "avatar"},
            {SubtitleRole, "subtitle"},
            {IsGroupRole, "isGroup"},
            {LockedRole, "locked"}};
}

void ShareConversationList::setRows(QList<ConversationModel> rows, std::function<bool(const QString &)> isLocked)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_locked.clear();
    for (const ConversationModel &c : m_rows)
        m_locked.append(isLocked && isLocked(c.id));
    endResetModel();
}

// --- the controller ---

ShareRecipientController::ShareRecipientController(QObject *parent) : QObject(parent)
{
    // A lock that changes (loaded, a chat locked elsewhere) filters the rows again.
    connect(&ChatLockGate::instance(), &ChatLockGate::changed, this, &ShareRecipientController::applyFilter);
}

ShareRecipientController::~ShareRecipientController() = default;

void ShareRecipientController::setDeps(ShareSheetDeps deps)
{
    m_deps = std::move(deps);
}

void ShareRecipientController::setContent(const SharedContent &content)
{
    m_content = content;
    Q_EMIT contentChanged();
    // A shared text starts as the caption.
    if (content.isText() && content.text)
        setCaption(*content.text);
}

void ShareRecipientController::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    Q_EMIT captionChanged();
}

void ShareRecipientController::setSearchText(const QString &text)
{
    const QString q = text.trimmed().toLower();
    if (q == m_query)
        return;
    m_query = q;
    Q_EMIT queryChanged();
    applyFilter();
}

QString ShareRecipientController::previewKind() const
{
    if (m_content.paths.isEmpty())
        return QStringLiteral("text");
    const QString first = m_content.paths.first();
    if (m_content.mimeType.value_or(QString()).startsWith(QLatin1String("image/"))
        || first.endsWith(QLatin1String(".jpg")) || first.endsWith(QLatin1String(".png"))
        || first.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image");
    return QStringLiteral("file");
}

QString ShareRecipientController::mediaTypeOf(const QString &mimeType)
{
    if (mimeType.startsWith(QLatin1String("image/")))
        return QStringLiteral("image");
    if (mimeType.startsWith(QLatin1String("video/")))
        return QStringLiteral("video");
    if (mimeType.startsWith(QLatin1String("audio/")))
        return QStringLiteral("audio");
    return QStringLiteral("document");
}

void ShareRecipientController::applyFilter()
{
    auto isLocked = m_deps.isLocked;
    if (!isLocked)
        isLocked = [](const QString &id) { return !ChatLockGate::instance().mayShow(id); };
    // A locked chat is not offered at all: neither its name nor its last
    // message shows outside the lock, and nothing is sent into it.
    QList<ConversationModel> rows;
    for (const ConversationModel &c : std::as_const(m_all))
        if (!isLocked(c.id) && (m_query.isEmpty() || c.displayName().toLower().contains(m_query)))
            rows.append(c);
    m_list.setRows(std::move(rows), isLocked);
    Q_EMIT listChanged();
}

void ShareRecipientController::load()
{
    async::spawn(loadConversations(), "ShareSheet.load");
}

QCoro::Task<> ShareRecipientController::loadConversations()
{
    QPointer<ShareRecipientController> self(this);
    ConversationRepository &repository = m_deps.conversations ? *m_deps.conversations : conversationRepositoryProvider();
    auto show = [self](QList<ConversationModel> list) {
        // Newest first, as the chat list shows them.
        auto at = [](const ConversationModel &c) {
            return Timestamp::parseMs(c.lastMessageAt.value_or(c.updatedAt.value_or(QString()))).value_or(0);
        };
        std::stable_sort(list.begin(), list.end(),
                         [&at](const ConversationModel &a, const ConversationModel &b) { return at(a) > at(b); });
        self->m_all = std::move(list);
        self->m_loading = false;
        self->m_errorText.clear();
        self->applyFilter();
    };
    bool shown = false;
    try {
        auto cached = co_await repository.getCachedConversationsAsync();
        if (!self)
            co_return;
        if (!cached.isEmpty()) {
            show(std::move(cached));
            shown = true;
        }
    } catch (const std::exception &e) {
        qCDebug(lcShareSheet) << "no cached conversations:" << e.what();
    }
    try {
        auto fresh = co_await repository.getConversations();
        if (!self)
            co_return;
        show(std::move(fresh));
    } catch (const std::exception &e) {
        if (!self || shown)
            co_return;
        self->m_loading = false;
        self->m_errorText = QStringLiteral("Error loading chats: ") + QString::fromUtf8(e.what());
        Q_EMIT self->listChanged();
    }
}

QVariantMap ShareRecipientController::targetOf(int row) const
{
    const ConversationModel &c = m_list.at(row);
    QVariantMap target;
    target.insert(QStringLiteral("id"), c.id);
    target.insert(QStringLiteral("type"), c.type);
    target.insert(QStringLiteral("name"), c.displayName());
    if (c.otherUser) {
        QVariantMap other;
        other.insert(QStringLiteral("id"), c.otherUser->id);
        other.insert(QStringLiteral("display_name"), c.otherUser->displayName);
        target.insert(QStringLiteral("other_user"), other);
    } else {
        target.insert(QStringLiteral("other_user"), QVariant());
    }
    return target;
}

void ShareRecipientController::sendToRow(int row)
{
    if (row < 0 || row >= m_list.rowCount())
        return;
    async::spawn(sendToConversation(targetOf(row)), "ShareSheet.send");
}

void ShareRecipientController::setStatus(bool sending, const QString &text)
{
    m_sending = sending;
    m_statusText = text;
    Q_EMIT sendingChanged();
}

namespace {
std::optional<QString> presentText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

QString defaultMediaText(const QString &mediaType)
{
    if (mediaType == QLatin1String("image"))
        return QStringLiteral("📷 Photo");
    if (mediaType == QLatin1String("video"))
        return QStringLiteral("🎥 Video");
    return QStringLiteral("📄 Document");
}

std::optional<QString> mediaIdOf(const QJsonObject &answer)
{
    const QJsonObject data = answer.value(QLatin1String("data")).toObject();
    const QJsonValue uuid = data.value(QLatin1String("uuid"));
    if (!uuid.isNull() && !uuid.isUndefined())
        return uuid.toVariant().toString();
    const QJsonValue id = data.value(QLatin1String("id"));
    if (!id.isNull() && !id.isUndefined())
        return id.toVariant().toString();
    return std::nullopt;
}
} // namespace

QCoro::Task<> ShareRecipientController::sendToConversation(QVariantMap target)
{
    if (m_sending)
        co_return;
    QPointer<ShareRecipientController> self(this);
    setStatus(true, QStringLiteral("Preparing message..."));
    std::shared_ptr<ShareSender> sender = m_deps.sender ? m_deps.sender : std::make_shared<ApiShareSender>();
    auto openChat = m_deps.openChat;
    const SharedContent content = m_content;
    int filesSent = 0, filesTotal = 0;
    try {
        const QString conversationId = presentText(target.value(QStringLiteral("id")))
                                           .value_or(presentText(target.value(QStringLiteral("uuid"))).value_or(QString()));
        const bool isGroup = target.value(QStringLiteral("type")).toString() == QLatin1String("group");
        const QString name = isGroup ? presentText(target.value(QStringLiteral("name"))).value_or(QStringLiteral("Group"))
                                     : presentText(target.value(QStringLiteral("other_user")).toMap().value(QStringLiteral("display_name")))
                                           .value_or(QStringLiteral("Chat"));
        const QString caption = m_caption.trimmed();
        auto isLocked = m_deps.isLocked;
        if (!isLocked)
            isLocked = [](const QString &id) { return !ChatLockGate::instance().mayReach(id); };
        if (isLocked(conversationId))
            throw std::runtime_error("the chat is locked");

        // A share sent again to the same chat goes on from where it stopped.
        ShareProgress progress = self->m_progress;
        if (!progress.sameShare(conversationId, content, caption))
            progress = ShareProgress{conversationId, content, caption};
        const auto keep = [self](const ShareProgress &p) {
            if (self)
                self->m_progress = p;
        };
        const auto nextClientId = [](ShareProgress &p) {
            if (p.clientMessageId.isEmpty())
                p.clientMessageId = MessageRepository::newClientMessageId();
            return p.clientMessageId;
        };
        if (!content.isText() && !content.paths.isEmpty()) {
            const QString mediaType = mediaTypeOf(content.mimeType.value_or(QString()));
            const int n = int(content.paths.size());
            filesTotal = n;
            filesSent = progress.sent;
            for (int i = progress.sent; i < n; ++i) {
                if (self)
                    self->setStatus(true, QStringLiteral("Uploading attachment %1/%2...").arg(i + 1).arg(n));
                if (!progress.mediaId) {
                    const QJsonObject answer = co_await sender->uploadFile(content.paths.at(i), mediaType);
                    const auto mediaId = mediaIdOf(answer);
                    // A file the service kept no id for was not shared.
                    if (!mediaId || mediaId->isEmpty())
                        throw std::runtime_error("Server did not return a media ID");
                    // Uploaded once: sending its message again needs no second upload.
                    progress.mediaId = mediaId;
                    keep(progress);
                }
                const QString text = caption.isEmpty() ? defaultMediaText(mediaType) : caption;
                const QString clientId = nextClientId(progress);
                keep(progress);
                co_await sender->sendMessage(conversationId, text, mediaType, *progress.mediaId, clientId);
                progress.sent = filesSent = i + 1;
                progress.mediaId.reset();
                progress.clientMessageId.clear();
                keep(progress);
            }
        } else {
            const QString text = !caption.isEmpty() ? caption : content.text.value_or(QString());
            if (!text.isEmpty()) {
                const QString clientId = nextClientId(progress);
                keep(progress);
                co_await sender->sendMessage(conversationId, text, QStringLiteral("text"), std::nullopt, clientId);
            }
        }
        keep(ShareProgress{});
        if (!self)
            co_return;
        Q_EMIT self->closeRequested();
        QVariantMap extras;
        extras.insert(QStringLiteral("name"), name);
        extras.insert(QStringLiteral("isGroup"), isGroup);
        const QString path = Routes::chatPath(conversationId);
        if (openChat) {
            openChat(path, extras);
        } else {
            async::spawn(rootNavigatorKey().router().push(path, extras), "ShareSheet.openChat");
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        self->setStatus(false, self->m_statusText);
        QString text = QStringLiteral("Failed to share: ") + QString::fromUtf8(e.what());
        // Of several files, say how many went: sending again sends the rest.
        if (filesTotal > 1)
            text += QStringLiteral(" (%1 of %2 files sent)").arg(filesSent).arg(filesTotal);
        Q_EMIT self->failed(text);
    }
}

} // namespace nolu
