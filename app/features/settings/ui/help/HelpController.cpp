/*
 * Supplies the help screen with fixed questions and the configured support address, and copies
 * that address to the clipboard with a notice. It keeps no state of its own: the texts are built
 * on request and the address comes from the application configuration.
 */
#include "features/settings/ui/help/HelpController.h"

#include "core/config/AppConfig.h"
#include "core/ui/SnackBarHost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

namespace nolu {

// The property is CONSTANT, so QML bindings don't expect a change; the entries must stay the same
// while the program runs.
QVariantList HelpController::faqs()
{
    // The keys "q" and "a" are the contract with the consumer of the list. Decoding as UTF-8 lets
    // the texts hold characters beyond ASCII.
    const auto entry = [](const char *q, const char *a) {
        return QVariantMap{{QStringLiteral("q"), QString::fromUtf8(q)}, {QStringLiteral("a"), QString::fromUtf8(a)}};
    };
    // Adjacent literals join without a separator, so the space at the end of a split line is part
    // of the answer.
    return {
        entry("How do I start a chat?",
              "Tap the search icon or the + button at the bottom of the chats screen, search for a contact by name, "
              "username, or phone number, and tap to start chatting."),
        entry("How do I create a group?",
              "From the Chats tab, tap the menu or + button and select \"New Group\". Enter a group name, description, "
              "select members, and tap Create."),
        entry("What do the message checkmarks mean?",
              "Single grey tick: Message sent to server.\nDouble grey tick: Message delivered to recipient.\nDouble "
              "blue tick: Message read by recipient."),
        entry("How do I post a Status / Story?",
              "Go to the Status tab, tap \"My Status\" (+ icon), and enter text with custom background colors or upload "
              "a photo/media status. Your status stays visible for 24 hours."),
        entry("How do I clear chat messages?",
              "Open any conversation, tap the top-right menu (three dots), and tap \"Clear Chat\". In group chats, only "
              "group admins can clear the chat."),
        entry("How do I check for app updates?",
              "Go to Settings > About NOLU. The app will automatically check for the latest update and show a download "
              "link if an update is available."),
    };
}

QString HelpController::supportEmail()
{
    return AppConfig::current().supportEmail;
}

void HelpController::copySupportEmail()
{
    // Read once, so the clipboard and the notice carry the same text.
    const QString address = supportEmail();
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(address);
    SnackBarSpec spec;
    spec.message = QStringLiteral("Support email copied: ") + address;
    spec.durationMs = 4000;
    snackBarHostProvider().show(std::move(spec));
}

} // namespace nolu
