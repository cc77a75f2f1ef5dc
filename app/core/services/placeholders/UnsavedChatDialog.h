#pragma once

// The "Message Unsaved Number" dialog of the chat screen, opened from the
// contacts screen. The chat screen's work installs its opener with
// setUnsavedChatOpener; until then the entry says the dialog is unavailable.

#include <QObject>
#include <QQmlEngine>

#include <functional>

namespace nolu {

using UnsavedChatOpener = std::function<void(QObject *context)>;
// An empty opener puts the placeholder back.
void setUnsavedChatOpener(UnsavedChatOpener opener);

class UnsavedChatDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static inline const QString kUnavailable = QStringLiteral("Chatting with an unsaved number is not available yet");
    using QObject::QObject;
    Q_INVOKABLE void show(QObject *context);
};

} // namespace nolu
