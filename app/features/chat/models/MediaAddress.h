#pragma once

#include <QString>

#include <optional>

namespace nolu::models {

// The absolute address of a media id or address as the models store it:
// none for a blank value, "http://" and "https://" addresses unchanged, any
// other value the API's media address of that id. The shared media-address
// helper replaces this one when it lands; the rules are the same.
std::optional<QString> mediaAddress(const QString &value);

} // namespace nolu::models
