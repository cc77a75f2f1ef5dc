#include "core/theme/AppTheme.h"

namespace nolu {

namespace {
QColor c(const char *hex)
{
    return QColor(QLatin1String(hex));
}
} // namespace

// Roles not overridden by the app (on surface variant, error, on error and
// the inverse pair) are the tonal-spot values generated from seed #008069.
AppThemeData AppTheme::build(Brightness brightness)
{
    const bool dark = brightness == Brightness::Dark;
    ColorScheme s;
    s.dark = dark;
    auto set = [&](ColorScheme::Role r, const char *light, const char *darkValue) {
        s.colors[r] = c(dark ? darkValue : light);
    };
    set(ColorScheme::Primary, "#008069", "#00A884");
    set(ColorScheme::OnPrimary, "#FFFFFF", "#FFFFFF");
    set(ColorScheme::PrimaryContainer, "#D9FDD3", "#005C4B");
    set(ColorScheme::OnPrimaryContainer, "#111B21", "#E9EDEF");
    set(ColorScheme::Surface, "#FFFFFF", "#0B141A");
    set(ColorScheme::OnSurface, "#111B21", "#E9EDEF");
    set(ColorScheme::SurfaceContainer, "#F0F2F5", "#111B21");
    set(ColorScheme::SurfaceContainerHigh, "#FFFFFF", "#202C33");
    set(ColorScheme::Outline, "#667781", "#8696A0");
    set(ColorScheme::OutlineVariant, "#E9EDEF", "#222D34");
    set(ColorScheme::OnSurfaceVariant, "#3F4945", "#BFC9C4");
    set(ColorScheme::Error, "#BA1A1A", "#FFB4AB");
    set(ColorScheme::OnError, "#FFFFFF", "#690005");
    set(ColorScheme::InverseSurface, "#2B322F", "#DEE4E0");
    set(ColorScheme::OnInverseSurface, "#ECF2EE", "#2B322F");
    // Bubbles are fixed by the brightness, not scheme roles.
    set(ColorScheme::BubbleMine, "#D9FDD3", "#005C4B");
    set(ColorScheme::BubbleMineText, "#111B21", "#E9EDEF");
    set(ColorScheme::BubbleTheirs, "#FFFFFF", "#202C33");
    set(ColorScheme::Success, "#1B873F", "#3DDC84");
    set(ColorScheme::GradientStart, "#00A884", "#00A884");
    set(ColorScheme::GradientEnd, "#25D366", "#25D366");
    // Scrim and on-media sit over photos and video, so they ignore the brightness.
    set(ColorScheme::Scrim, "#99000000", "#99000000");
    set(ColorScheme::OnMedia, "#FFFFFF", "#FFFFFF");
    set(ColorScheme::ErrorContainer, "#FFDAD6", "#93000A");
    set(ColorScheme::OnErrorContainer, "#410002", "#FFDAD6");
    // Large coloured headers (group information): bright in the light theme,
    // deep teal fading into the page in the dark one.
    set(ColorScheme::HeaderGradientStart, "#00A884", "#005C4B");
    set(ColorScheme::HeaderGradientEnd, "#25D366", "#1F2C34");
    return AppThemeData{brightness, s};
}

ColorScheme ColorScheme::lerp(const ColorScheme &a, const ColorScheme &b, double t)
{
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    ColorScheme out;
    out.dark = t < 0.5 ? a.dark : b.dark;
    for (int i = 0; i < RoleCount; ++i) {
        const QColor &x = a.colors[i], &y = b.colors[i];
        out.colors[i] = QColor::fromRgbF(x.redF() + (y.redF() - x.redF()) * t, x.greenF() + (y.greenF() - x.greenF()) * t,
                                         x.blueF() + (y.blueF() - x.blueF()) * t,
                                         x.alphaF() + (y.alphaF() - x.alphaF()) * t);
    }
    return out;
}

} // namespace nolu
