#pragma once

// The decisions of the people screens, free of any screen: phone keys, the
// contacts filter, the numbers sent for matching, the search candidates and
// hints, the last-seen text, the user lists of the service's answers and the
// shared photos of a chat.

#include "core/platform/AddressBook.h"
#include "features/auth/models/UserModel.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nolu::people {

// ASCII digits only.
QString digitsOf(const QString &text);

// The four keys that find a user by number: n, "+91"n, "91"n, "0"n for the
// ten national digits n; none when the phone gives no ten digits.
QStringList phoneKeys(const std::optional<QString> &phone);

// `query` trimmed and in lower case. A query of digits, "+", blanks, "-" and
// parentheses compares the last ten digits (and needs ten); any other query
// looks for itself in the name.
bool matchesQuery(const QString &query, const QString &name, const std::optional<QString> &phone);
// The hint shown while 1 to 9 digits are typed; empty otherwise.
QString privacyHint(const QString &query);

// The numbers of the address book as sent for matching: E.164, only those
// that begin with "+", each once in first-seen order.
QStringList numbersForMatching(const QList<AddressBookContact> &contacts);

// The given name of a contact copied into the address book.
QString addressBookName(const UserModel &user);

// The user list of an answer's "data": a list, or an object whose `listKey`
// is one. Users without an id are left out. With `stopAtNonObject`, an
// element that is not an object ends the list; otherwise it is skipped.
QList<UserModel> usersFromData(const QJsonValue &data, const QString &listKey, bool stopAtNonObject);

// The texts asked for, in order, for a trimmed search text.
QStringList searchCandidates(const QString &text);
QString searchHint(const QString &text);

// "Just now", "5m ago", "Today at 3:07 PM", "Yesterday at ...", "3 Mar at ...";
// the text unchanged when it is not a time.
QString formatLastSeen(const QString &text, const QDateTime &now = QDateTime::currentDateTime());

// The image addresses of a "/messages" answer's "data", in order.
QStringList sharedPhotos(const QJsonValue &data, const QString &apiBase);

// "https://<API host>/chat?to=<user id>" (the id percent-encoded).
QString chatLinkFor(const QString &userId);

// The upload's file name: the last component of the path (either separator),
// else "avatar_<ms>.jpg".
QString avatarFileName(const QString &path, qint64 nowMs);

} // namespace nolu::people
