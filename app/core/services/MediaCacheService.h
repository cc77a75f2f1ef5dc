#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace nolu {

// Downloaded media kept as files in the signed-in account's folder under
// Documents, fetched once and then served from disk; concurrent requests for
// one address share a download. A download that failed is remembered
// (DownloadFailures): the address gives none at once, without a request,
// until the person retries.
class MediaCacheService : public QObject {
    Q_OBJECT
public:
    static MediaCacheService &instance();
    explicit MediaCacheService(QObject *parent = nullptr);
    ~MediaCacheService() override;

    QCoro::Task<void> init();
    std::optional<QString> getSyncCachedFile(const QString &url);
    // `maxBytes` lowers the download's cap below its origin's (0: the origin's).
    QCoro::Task<std::optional<QString>> getOrDownloadFile(QString url, std::optional<QString> token = std::nullopt,
                                                          qint64 maxBytes = 0);

    static QString cacheKey(const QString &url);
    static QString deduceExtension(const QString &url);

    std::optional<QString> cacheDir() const { return m_cacheDir; }
    // The folder that holds "nolu_media_cache" (empty: the configured or
    // the user's Documents folder).
    void setBaseDir(const QString &dir) { m_baseDir = dir; }
    // The signed-in account: its files live in its own folder, so another
    // account that knows a media address is never served them. A cache that
    // an earlier version shared between accounts goes to the account that
    // owns the stored session (`ownsSharedCache`), else it is deleted. Empty:
    // nobody signed in.
    // The documents and voice notes an earlier version kept in shared
    // folders under Documents move the same way, but are never deleted: for
    // any other account (or none stored) the folder is renamed aside
    // ("nolu_documents.earlier") and served to nobody.
    void useAccount(const QString &userId, bool ownsSharedCache);
    QString account() const { return m_account; }
    // "<the account's folder>/<name>", where its documents and voice notes
    // are kept; empty while nobody is signed in. Not created here.
    QString accountFolder(const QString &name) const;
    static inline const QString kDocumentsFolder = QStringLiteral("nolu_documents");
    static inline const QString kVoiceNotesFolder = QStringLiteral("nolu_media");
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive);
    // Token used when the caller gives none (the sign-in memory copy).
    void setTokenSource(std::function<QString()> source) { m_tokenSource = std::move(source); }

    static constexpr std::chrono::milliseconds kConnectTimeout{15000};
    static constexpr std::chrono::milliseconds kReceiveTimeout{60000};

private:
    struct Pending;
    QCoro::Task<std::optional<QString>> download(QString url, std::optional<QString> token, qint64 maxBytes);
    static bool usable(const QString &path);

    QString cacheFolder() const;

    QString m_baseDir;
    QString m_account;
    std::optional<QString> m_cacheDir;
    QHash<QString, QString> m_index;
    QHash<QString, std::shared_ptr<Pending>> m_inFlight;
    std::unique_ptr<QNetworkAccessManager> m_client;
    std::chrono::milliseconds m_connectTimeout = kConnectTimeout;
    std::chrono::milliseconds m_receiveTimeout = kReceiveTimeout;
    std::function<QString()> m_tokenSource;
};

} // namespace nolu
