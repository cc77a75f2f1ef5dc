#pragma once

// Fetches the page behind a link and extracts its preview from the Open
// Graph and Twitter meta tags, falling back to the page title. Every result,
// failures included, is kept for the rest of the run.

#include "core/services/UrlMetadata.h"

#include <QCoroTask>
#include <QHash>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace nolu {

class UrlPreviewService {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{4000};
    static constexpr std::chrono::milliseconds kReceiveTimeout{4000};
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    static constexpr int kMaxRedirects = 5;
    static const QByteArray kUserAgent;
    static const QByteArray kAccept;

    static UrlPreviewService &instance();

    explicit UrlPreviewService(std::chrono::milliseconds connectTimeout = kConnectTimeout,
                               std::chrono::milliseconds receiveTimeout = kReceiveTimeout);

    // None when the link is not an absolute address with a host; never throws.
    QCoro::Task<std::optional<UrlMetadata>> getMetadata(QString url);

    // The page parts, exposed for their own tests.
    static std::optional<QString> extractMeta(const QString &html, const QString &name);
    static std::optional<QString> extractTitle(const QString &html);
    static QString decodeHtml(QString text);

private:
    QCoro::Task<QString> fetchText(QUrl url);

    std::chrono::milliseconds m_connectTimeout;
    std::chrono::milliseconds m_receiveTimeout;
    QNetworkAccessManager m_client;
    QHash<QString, UrlMetadata> m_cache;
};

} // namespace nolu
