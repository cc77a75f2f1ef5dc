#pragma once

// What the message bubbles decide, as plain functions: time texts, call
// record texts, link detection, sizes and the names of the local copies of
// voice notes and documents.

#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace nolu::bubbles {

// "9:05 PM" in `zone`; empty when the time is missing or unreadable. A time
// without a zone designator is UTC.
QString formatTime(const QString &createdAt, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The status line of a call record.
QString callStatusText(const QString &text, bool isMissed);

// What a call record shows, derived from its text (case-sensitive).
struct CallInfo {
    bool isVideo = false;
    bool isMissed = false;
    bool isGroup = false;
    bool canJoin = false;     // "Join Call": a group call that has "Started"
    bool canCallBack = false; // "Call Back": any private call
    QString title;
    QString status;
};
CallInfo callInfo(const std::optional<QString> &text, bool groupConversation);

// A bubble lays out at most this much of a message text, so a row costs the
// same whatever a peer sends; a longer text shows its beginning and opens
// whole in the full-text view.
constexpr qsizetype kShownChars = 4000;
constexpr int kShownLines = 60;

struct ShownText {
    QString text;     // the beginning, with "…" where it was cut
    bool cut = false; // more follows
};
// The part of `text` a bubble shows: at most `maxChars` characters and
// `maxLines` lines, cut at a line break or a space near the limit where there
// is one, and never inside a character.
ShownText shownText(const QString &text, qsizetype maxChars = kShownChars, int maxLines = kShownLines);

// Where the pieces of the full-text view begin: about `pieceChars` each, cut
// the same way, so the view lays out only the pieces in sight.
QList<qsizetype> pieceStarts(const QString &text, qsizetype pieceChars);

// A message text cut into plain runs and links.
struct TextPiece {
    QString text;
    bool isLink = false;
    bool operator==(const TextPiece &) const = default;
};
QList<TextPiece> splitLinks(const QString &text);
// The first link of `text`, as an address, or empty.
QString firstLinkAddress(const QString &text);
// The address a link opens: "https://" before it unless it starts with
// "http" (in any case).
QString linkAddress(const QString &link);
// The text as one rich-text paragraph: every run escaped, links as anchors
// to their address in `linkColor`.
QString richParagraph(const QString &text, const QString &linkColor);

// A document's name is cut to this many characters before anything lays it
// out or looks into it (a reply's quote: ReplyInfo::kQuoteChars).
constexpr qsizetype kDocumentNameChars = 255;
// A name cut to `maxChars`, before its extension (up to 16 characters) so the
// type survives.
QString cutName(const QString &name, qsizetype maxChars = kDocumentNameChars);

// The reaction chips under a bubble: at most kChipRows rows of chips, then a
// "+N" chip for the reactions not drawn.
constexpr int kChipRows = 2;
constexpr double kChipSpacing = 4;
struct ChipLayout {
    QList<int> rowSizes; // chips in each row, in order
    int more = 0;        // reactions past the drawn chips ("+N"), in the last row
    bool operator==(const ChipLayout &) const = default;
};
// `widths` are the widths of the chips offered (the first reactions), `total`
// the number of reactions, `moreWidth` the width of the "+N" chip for N.
ChipLayout layoutChips(const QList<double> &widths, int total, double rowWidth,
                       const std::function<double(int)> &moreWidth, int maxRows = kChipRows);

// Widest bubble and largest picture side for a window of `windowWidth`.
double bubbleMaxWidth(double windowWidth);
double imageMaxSide(double windowWidth);

// The API address of a media id.
QString mediaAddress(const QString &mediaId);

// The local copy of a voice note: "audio_" and the SHA-256 of the address
// (UTF-8, lower-case hex), ".m4a". Its own name per address, in a folder
// every chat shares.
QString audioFileName(const QString &address);
// Earlier runs named copies "audio_<hash>.m4a" by the 30-bit one-at-a-time
// hash of the address's UTF-16 code units (never 0); such a copy is still
// played, but nothing new is written under that name.
quint32 audioFileHash(const QString &address);
QString legacyAudioFileName(const QString &address);

// A document's message text carries its file name and, when it was sent
// with one, its caption: "<file name>\n<caption>". A text of another form
// (one line, or a first line that is not a file name) is the name whole.
struct DocumentText {
    QString name;
    QString caption;
};
DocumentText splitDocumentText(const QString &text);
QString documentMessageText(const QString &fileName, const QString &caption);
// A caption is shown up to this many characters.
constexpr qsizetype kDocumentCaptionChars = 2000;

// The file name of a document message, from its text.
QString documentFileName(const std::optional<QString> &text, const QString &mediaId);

// Whether the extension of `name` names a known type of file (a caption
// such as "the report", or one the name rule ended in ".bin", does not).
bool hasUsableExtension(const QString &name);
// `name` with the extension that the bytes of the file at `path` call for:
// unchanged when it has a usable one or the bytes say nothing known; the
// ".bin" the name rule added is replaced ("the report.bin" with a PDF's
// bytes gives "the report.pdf").
QString typedDocumentName(const QString &name, const QString &path);

// "mm:ss" of a duration, minutes modulo 60.
QString formatClock(qint64 ms);

} // namespace nolu::bubbles
