#pragma once

// The mark Windows puts on files from the internet (the "Zone.Identifier"
// alternate data stream, zone 3), free of Qt. Programs that open the file
// (SmartScreen, Office's Protected View, the shell's warning) read it.

namespace nolu::zonemark {

// The stream's text.
inline constexpr char kInternetZone[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

// Writes the mark on `path`; 0, or the system's error code. Windows only.
unsigned long markFromInternet(const wchar_t *path);

} // namespace nolu::zonemark
