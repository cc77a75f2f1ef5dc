#pragma once

// An answer whose shape is not what the caller reads (not an ApiException):
// the same type the JSON readers throw, so callers catch one.

#include "core/utils/JsonRead.h"

#include <QString>

namespace nolu {

using FormatError = json::FormatError;

inline FormatError formatError(const QString &what)
{
    return FormatError(what.toStdString());
}

} // namespace nolu
