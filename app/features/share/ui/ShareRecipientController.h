#pragma once

// Behind the recipient sheet: the conversation list to pick from (newest
// first, filtered by the search), the caption, and the send of the shared
// content to the picked conversation. Rows of locked chats show a neutral
// subtitle instead of their last message.

#include "core/services/share/SharedContent.h"
#include "features/conversations/models/ConversationModel.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QQmlEngine>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace nolu {

class ConversationRepository;
class ShareSender;

class ShareConversationList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TypeRole,
        NameRole,
        AvatarRole,
        SubtitleRole,
        IsGroupRole,
        LockedRole
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<ConversationModel> rows, std::function<bool(const QString &)> isLocked);
    const ConversationModel &at(int row) const { return m_rows.at(row); }
    QString subtitleAt(int row) const;

private:
    QList<ConversationModel> m_rows;
    QList<bool> m_locked;
};

struct ShareSheetDeps {
    ConversationRepository *conversations = nullptr; // null: the application's
    std::shared_ptr<ShareSender> sender;             // null: the API
    std::function<bool(const QString &)> isLocked;   // empty: the chat lock
    // Opens the chat after a send; empty: the root navigator's router.
    std::function<void(const QString &path, const QVariantMap &extras)> openChat;
};

class ShareRecipientController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap content READ contentMap WRITE setContentMap NOTIFY contentChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY sendingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY listChanged)
    Q_PROPERTY(QObject *conversations READ conversations CONSTANT)
    Q_PROPERTY(QString previewKind READ previewKind NOTIFY contentChanged)
    Q_PROPERTY(QString previewPath READ previewPath NOTIFY contentChanged)
    Q_PROPERTY(QUrl previewUrl READ previewUrl NOTIFY contentChanged)
public:
    static inline const QString kLockedSubtitle = QStringLiteral("🔒 Locked chat");

    explicit ShareRecipientController(QObject *parent = nullptr);
    ~ShareRecipientController() override;

    void setDeps(ShareSheetDeps deps);

    QVariantMap contentMap() const { return m_content.toMap(); }
    void setContentMap(const QVariantMap &map) { setContent(SharedContent::fromMap(map)); }
    void setContent(const SharedContent &content);
    const SharedContent &content() const { return m_content; }
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QString query() const { return m_query; }
    Q_INVOKABLE void setSearchText(const QString &text);
    bool sending() const { return m_sending; }
    QString statusText() const { return m_statusText; }
    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText; }
    ShareConversationList *conversations() { return &m_list; }
    // "image", "file" or "text".
    QString previewKind() const;
    QString previewPath() const { return m_content.paths.value(0); }
    // The preview file as a URL: "#", "%", "?" and drive letters stay part of the path.
    QUrl previewUrl() const { return previewPath().isEmpty() ? QUrl() : QUrl::fromLocalFile(previewPath()); }

    // The cached list at once, then the service's.
    Q_INVOKABLE void load();
    QCoro::Task<> loadConversations();
    Q_INVOKABLE void sendToRow(int row);
    // target: {"id", "type", "name", "other_user": {"id", "display_name"} or none}.
    QCoro::Task<> sendToConversation(QVariantMap target);
    QVariantMap targetOf(int row) const;

    // "image", "video", "audio" or "document" for a MIME type.
    static QString mediaTypeOf(const QString &mimeType);

Q_SIGNALS:
    void contentChanged();
    void captionChanged();
    void queryChanged();
    void sendingChanged();
    void listChanged();
    // The send finished: the sheet closes, then the chat opens.
    void closeRequested();
    void failed(const QString &message);

private:
    void applyFilter();
    void setStatus(bool sending, const QString &text);

    // How far the last share got into its conversation: the files sent, and
    // for the next one its uploaded media id and its message's client id. A
    // share sent again to the same chat resumes from the first file unsent.
    struct ShareProgress {
        QString conversationId;
        SharedContent content;
        QString caption;
        int sent = 0;
        std::optional<QString> mediaId{};
        QString clientMessageId{};
        bool sameShare(const QString &id, const SharedContent &c, const QString &cap) const
        {
            return id == conversationId && c == content && cap == caption;
        }
    };

    ShareSheetDeps m_deps;
    ShareProgress m_progress;
    SharedContent m_content;
    QString m_caption;
    QString m_query;
    bool m_sending = false;
    QString m_statusText;
    bool m_loading = true;
    QString m_errorText;
    QList<ConversationModel> m_all;
    ShareConversationList m_list;
};

} // namespace nolu
