/*
 * Turns a message and a kind into a complete snack bar spec and hands it to the host, which does
 * the timing and replacing. No action callback is set, so pressing the close icon only hides the
 * toast.
 */
#include "core/ui/NoluToast.h"

namespace nolu {

int NoluToast::durationFor(Kind kind)
{
    switch (kind) {
    case Kind::Warning:
        return 4000;
    case Kind::Error:
        return 5000;
    default:
        return 3000;
    }
}

QColor NoluToast::backgroundFor(Kind kind)
{
    switch (kind) {
    case Kind::Success:
        return QColor(0x1B, 0x5E, 0x20);
    case Kind::Warning:
        return QColor(0xE6, 0x51, 0x00);
    case Kind::Error:
        return QColor(0xB7, 0x1C, 0x1C);
    default:
        return QColor(0x1A, 0x23, 0x7E);
    }
}

void NoluToast::show(SnackBarHost &host, const QString &message, int durationMs, Kind kind)
{
    // Both arrays follow the order of Kind: Warning is 2 and picks "warning" and "warning_amber".
    // A new kind needs an entry at the same place in each, or the index runs past the end.
    static const char *const kinds[] = {"info", "success", "warning", "error"};
    static const char *const icons[] = {"info", "check_circle", "warning_amber", "error"};
    SnackBarSpec spec;
    spec.message = message;
    spec.durationMs = durationMs;
    spec.background = backgroundFor(kind);
    spec.textColor = Qt::white;
    spec.kind = QLatin1String(kinds[int(kind)]);
    spec.icon = QLatin1String(icons[int(kind)]);
    spec.actionIcon = QStringLiteral("close"); // hides the toast
    host.show(std::move(spec));
}

} // namespace nolu
