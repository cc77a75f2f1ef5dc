#pragma once

#include "core/platform/media/FileOpener.h"

namespace nolu {

// Desktop Linux: asks xdg-mime for the handler of the file's type and
// hands the file to xdg-open, whose answer is the outcome.
class LinuxFileOpener : public FileOpener {
public:
    QCoro::Task<OpenResult> open(QString path) override;
};

} // namespace nolu
