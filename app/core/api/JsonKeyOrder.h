#pragma once

// QJsonObject sorts its keys; where the server's order carries meaning, this
// recovers it from the text.

#include <QByteArray>
#include <QStringList>

namespace nolu::json {

// The member names of the object held by the top-level member `member` of
// the JSON object `text`, in the order they appear. Empty when there is none.
QStringList memberOrder(const QByteArray &text, const QString &member);

} // namespace nolu::json
