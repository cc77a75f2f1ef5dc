#pragma once

// What the text of a scanned QR code asks for. The rules, in order:
//   1. our host (the API host, or the scheme "nolu") and host "link", a path
//      holding "/link" or a query key "s", with a session in "s" (else
//      "session_id"): approve that desktop link;
//   2. our host and a path holding "/chat" or host "chat", with a target in
//      "to" (else "user", else "phone"): connect with that user or number;
//   3. any other http or https address: offer to open it;
//   4. ten or more digits anywhere in the text: connect with those digits;
//   5. anything else: show the text.
// An empty value counts as absent, so an empty "s" falls through to rule 2.

#include <QString>
#include <QUrl>

namespace nolu {

struct QrPayload {
    enum class Kind {
        Empty,
        LinkDevice,
        Connect,
        OpenUrl,
        Digits,
        Text
    };
    Kind kind = Kind::Empty;
    // The session id, the connect target, the digits, or the text (trimmed).
    QString value;
    QUrl url; // the address to offer (OpenUrl only)
};

class QrPayloadParser {
public:
    static QrPayload classify(const QString &text, const QString &apiHost);
    // A desktop link or chat link of ours in a pasted text: the text itself,
    // or the first word of it that is a chat link (the contact QR's shared
    // text puts the chat link after a greeting); a desktop link only when it
    // is the whole text. Kind Empty when there is none.
    static QrPayload ownLink(const QString &text, const QString &apiHost);
    // The host of the configured API origin.
    static QString configuredApiHost();
    static QString digitsOf(const QString &text);
};

} // namespace nolu
