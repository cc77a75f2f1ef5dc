#pragma once

// How a chat's list takes a newest page that has landed, apart from the
// holder that fetches it: what the page replaces.

#include "features/chat/models/MessageModel.h"

#include <QList>

namespace nolu::chatjoin {

// `list` without the rows whose time cannot be read that `page` does not
// hold: the service no longer has them (its store was reset), and with no
// time they stand in no page's span. The user's unsent messages stay.
QList<MessageModel> withoutStrayUntimed(QList<MessageModel> list, const QList<MessageModel> &page);

// Whether none of the service's rows `shown` held is left in `now`: the
// place a reader had among them is gone with them.
bool replacesEveryRow(const QList<MessageModel> &shown, const QList<MessageModel> &now);

} // namespace nolu::chatjoin
