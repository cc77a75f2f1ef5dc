/*
 * Shares a text by putting it on the clipboard, with one lookup, null outside a GUI application,
 * deciding for both methods.
 */
#include "plugins/share/ClipboardShare.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nolu::plugins {

namespace {
QClipboard *clipboard()
{
    // Only a GUI application has a clipboard.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}
} // namespace

bool ClipboardShare::isAvailable() const
{
    return clipboard() != nullptr;
}

QCoro::Task<bool> ClipboardShare::shareText(QString text, QString)
{
    QClipboard *board = clipboard();
    if (!board || text.isEmpty())
        co_return false;
    board->setText(text);
    // Reading the text back makes a clipboard that did not take it count as a failure.
    co_return board->text() == text;
}

} // namespace nolu::plugins
