/*
 * Gives the host two helpers: a monitor's DPI, with 96 as the answer whenever none can be found,
 * and a reset of the standard output streams.
 */
#include "engine/EngineSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <shellscalingapi.h>
#endif

namespace nolu::engine {

int dpiForMonitor(quintptr monitor)
{
#ifdef _WIN32
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (monitor && GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY) == S_OK)
        return int(dpiX);
    return 96;
#else
    auto *screen = reinterpret_cast<QScreen *>(monitor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    // A ratio of 1.5 gives 144, and 1.0 gives the base of 96.
    return qRound(96.0 * screen->devicePixelRatio());
#endif
}

void resyncOutputStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
    // Streams that failed while no console existed would stay silent.
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

} // namespace nolu::engine
