#pragma once

// The light and dark themes: the colour roles of both schemes (the seed's
// generated roles with the app's overrides) and the colour roles screens use.

#include <QColor>
#include <QString>

#include <array>

namespace nolu {

enum class Brightness {
    Light,
    Dark
};

struct ColorScheme {
    enum Role {
        Primary,
        OnPrimary,
        PrimaryContainer,
        OnPrimaryContainer,
        Surface,
        OnSurface,
        SurfaceContainer,
        SurfaceContainerHigh,
        Outline,
        OutlineVariant,
        OnSurfaceVariant,
        Error,
        OnError,
        InverseSurface,
        OnInverseSurface,
        BubbleMine,
        BubbleMineText,
        BubbleTheirs,
        Success,
        GradientStart,
        GradientEnd,
        Scrim,
        OnMedia,
        ErrorContainer,
        OnErrorContainer,
        HeaderGradientStart,
        HeaderGradientEnd,
        RoleCount
    };
    std::array<QColor, RoleCount> colors;
    bool dark = false;

    QColor operator[](Role r) const { return colors[r]; }
    static ColorScheme lerp(const ColorScheme &a, const ColorScheme &b, double t);
};

struct AppThemeData {
    Brightness brightness = Brightness::Light;
    ColorScheme scheme;
};

class AppTheme {
public:
    static AppThemeData build(Brightness brightness);
};

} // namespace nolu
