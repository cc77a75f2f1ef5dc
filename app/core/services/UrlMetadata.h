#pragma once

#include <QString>

#include <optional>

namespace nolu {

// What a link preview card shows. The texts come from an outside page: show
// them as plain text, never as rich text.
class UrlMetadata {
public:
    UrlMetadata(std::optional<QString> title, std::optional<QString> description, std::optional<QString> imageUrl,
                QString domain)
        : m_title(std::move(title)), m_description(std::move(description)), m_imageUrl(std::move(imageUrl)),
          m_domain(std::move(domain))
    {
    }
    static UrlMetadata domainOnly(QString domain) { return UrlMetadata({}, {}, {}, std::move(domain)); }

    const std::optional<QString> &title() const { return m_title; }
    const std::optional<QString> &description() const { return m_description; }
    const std::optional<QString> &imageUrl() const { return m_imageUrl; }
    const QString &domain() const { return m_domain; }

    bool operator==(const UrlMetadata &) const = default;

private:
    std::optional<QString> m_title;
    std::optional<QString> m_description;
    std::optional<QString> m_imageUrl;
    QString m_domain;
};

} // namespace nolu
