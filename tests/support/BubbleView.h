/*
 * Builds a property map for one bubble, creates the QML component in the engine of a fresh
 * QQuickView, and shows the result at the given width. The caller holds the view through `view`
 * and must keep it for as long as it uses the returned root item. A null return means the QML did
 * not load.
 */
#pragma once

// One MessageBubble in a view of its own, as the message list builds it: a
// received text with its avatar, `fields` over those defaults.

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace nolu::test {

inline QQuickItem *showBubble(std::unique_ptr<QQuickView> &view, const QVariantMap &fields, int windowWidth = 1000)
{
    QVariantMap props{{"messageId", "msg1"},
                      {"type", "text"},
                      {"text", "hello"},
                      {"mediaId", QVariant()},
                      {"status", "sent"},
                      {"createdAt", "2024-05-01T18:05:00Z"},
                      {"isDeleted", false},
                      {"isEdited", false},
                      {"senderId", "u2"},
                      {"senderName", "Ravi"},
                      {"isMine", false},
                      {"reactions", QVariantList()},
                      {"replyTo", QVariant()},
                      {"isGroup", false},
                      {"showAvatar", true},
                      {"windowWidth", windowWidth}};
    // Inserting replaces a default of the same key, so {"isMine", true} turns the received bubble
    // into a sent one.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        props.insert(it.key(), it.value());
    // Assigning here destroys the window of an earlier call, so items that call returned are gone.
    view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    view->resize(windowWidth, 700);
    QQmlComponent component(view->engine(), QUrl(QStringLiteral("qrc:/Nolu/App/features/chat/widgets/MessageBubble.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(props));
    if (!root) {
        qWarning() << component.errorString();
        return nullptr;
    }
    view->setContent(QUrl(), &component, root);
    root->setWidth(windowWidth);
    view->show();
    return root;
}

} // namespace nolu::test
