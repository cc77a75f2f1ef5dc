#pragma once

// Finding and opening chats through the real shell, as a person does: by
// the rows of the list, once the pages have come to rest.

#include "support/ShellInput.h"

#include <QJSValue>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace nolu::test {

// Once a page's slide in has ended: the item rests inside the window.
inline bool inPlace(engine::ViewController &c, const QString &name = QStringLiteral("messageField"))
{
    return waitAtRest(c, name) != nullptr;
}

// Once a list view has come to rest: its place unchanged over ten frames and
// no move under way (the open's own scrolls, a place shown again, done).
inline bool listRests(QQuickItem *list, int timeoutMs = 5000)
{
    if (!list)
        return false;
    double last = list->property("contentY").toDouble();
    int still = 0;
    return QTest::qWaitFor(
        [&] {
            const double y = list->property("contentY").toDouble();
            still = y == last && !list->property("moving").toBool() ? still + 1 : 0;
            last = y;
            return still >= 10;
        },
        timeoutMs);
}

// The conversation of the chat whose field shows, or empty.
inline QString shownChat(engine::ViewController &c)
{
    for (QQuickItem *i = findShown(c, QStringLiteral("messageField")); i; i = i->parentItem())
        if (QByteArray(i->metaObject()->className()).startsWith("ChatScreen")) {
            // A `var` property reads back as a script value.
            const QVariant id = i->property("conversationId");
            return id.metaType() == QMetaType::fromType<QJSValue>() ? id.value<QJSValue>().toString() : id.toString();
        }
    return {};
}

// Opens a chat from its row in the list (narrow: back to the list first);
// true once its field shows.
inline bool openFromRow(engine::ViewController &c, const QString &conversationId, bool wide)
{
    // The back button may still slide in: clickOn waits for it to rest.
    if (!wide && findShown(c, QStringLiteral("chatBack")) && !clickOn(c, QStringLiteral("chatBack")))
        return false;
    const QString tile = QStringLiteral("conversationTile_") + conversationId;
    // The list may still be settling into place: a click that landed
    // beside the row is given again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!waitAtRest(c, tile) || !clickOn(c, tile))
            return false;
        if (waitUntil([&] { return shownChat(c) == conversationId; }, 2500))
            return true;
    }
    qWarning() << "shows" << shownChat(c) << eval(c, QStringLiteral("Router.location")).toString()
               << "embedded" << (findShown(c, QStringLiteral("embeddedChat")) != nullptr) << "field"
               << (findShown(c, QStringLiteral("messageField")) != nullptr) << "pane"
               << (findShown(c, QStringLiteral("rightPane")) != nullptr) << "wide"
               << (findShown(c, QStringLiteral("wideLayout")) != nullptr)
               << eval(c, QStringLiteral("RootNavigator.currentPage.objectName")).toString();
    return false;
}

// Signed in, in the wide layout, with `chatId` opened from its row.
inline bool openWide(engine::ViewController &c, const QString &chatId)
{
    if (!waitSignedIn(c))
        return false;
    c.view()->resize(900, 700);
    return waitUntil([&] { return findShown(c, QStringLiteral("wideLayout")) != nullptr; }, 10000)
           && openFromRow(c, chatId, true);
}

} // namespace nolu::test
