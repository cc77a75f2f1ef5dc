#pragma once

// What a reply's quote shows, kept apart from the list rules that call it:
// a quote never shows more than the message it quotes does now.

#include "features/chat/models/MessageModel.h"

#include <QList>
#include <QStringList>

namespace nolu::chatrules {

// Each quote of a loaded message follows it: a newer edit's text (cut to a
// quote's length), "Message deleted" once it is deleted for everyone. A
// deleted reply quotes nothing. Gives the replies whose quote it emptied of
// a deleted message's words, for the cache.
QStringList followQuotes(QList<MessageModel> &messages);

} // namespace nolu::chatrules
