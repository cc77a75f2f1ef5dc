#pragma once

#include "core/platform/media/FileOpener.h"

#include <QStringList>

namespace nolu {

// Records the paths it was asked to open and answers as scripted.
class FakeFileOpener : public FileOpener {
public:
    QCoro::Task<OpenResult> open(QString path) override
    {
        opened << path;
        co_return OpenResult(result); // a copy: GCC 12 moves from a named member here
    }
    OpenResult result{true, {}};
    QStringList opened;
};

} // namespace nolu
