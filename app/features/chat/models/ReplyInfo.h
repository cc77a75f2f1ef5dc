#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

// The quoted message of a reply.
struct ReplyInfo {
    QString id;
    std::optional<QString> text;
    QString type = QStringLiteral("text");
    std::optional<QString> senderName;

    // A quote shows two lines: it is kept, laid out and looked into only as
    // far as this many characters.
    static constexpr qsizetype kQuoteChars = 300;
    // The quote of a message deleted for everyone.
    static inline const QString kDeletedText = QStringLiteral("Message deleted");

    // The text is cut to kQuoteChars, an encrypted one once it is read.
    static ReplyInfo fromJson(const QJsonObject &json);

    // The one-line quote shown above a reply, at most kQuoteChars characters.
    QString preview() const;
    // The first kQuoteChars characters of `text` ("…" where it was cut; never
    // inside a character).
    static QString cutQuote(const QString &text);

    bool operator==(const ReplyInfo &) const = default;
};

} // namespace nolu
