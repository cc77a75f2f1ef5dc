import QtQuick
import Nolu.App

// Stands in for the ChatScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "ChatScreen"
    property var conversationId
    property var name
    property var avatar
    property var otherUserId
    property var isGroup
    property var isSavedMessages
    property var groupId
    property var embedded
    args: ({ conversationId: screen.conversationId, name: screen.name, avatar: screen.avatar, otherUserId: screen.otherUserId, isGroup: screen.isGroup, isSavedMessages: screen.isSavedMessages, groupId: screen.groupId, embedded: screen.embedded })
}
