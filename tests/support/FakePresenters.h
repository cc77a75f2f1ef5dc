#pragma once

// The app's file opener and its snack-bar and dialog presenters replaced in
// the container by fakes that record what they were asked.

#include "core/di/Container.h"
#include "core/permissions/FakeDialogPresenter.h"
#include "core/platform/media/FakeFileOpener.h"
#include "core/utils/MediaDownloadNotices.h"

#include <memory>

namespace nolu::test {

struct FakePresenters {
    FakeFileOpener *opener = nullptr;
    FakeSnackPresenter *snacks = nullptr;
    FakeDialogPresenter *dialogs = nullptr;
};

// The container owns them until it is cleared.
inline FakePresenters installFakePresenters()
{
    FakePresenters out;
    auto opener = std::make_unique<FakeFileOpener>();
    out.opener = opener.get();
    Container::instance().override<FileOpener>(std::move(opener));
    auto snacks = std::make_unique<FakeSnackPresenter>();
    out.snacks = snacks.get();
    Container::instance().override<SnackPresenter>(std::move(snacks));
    auto dialogs = std::make_unique<FakeDialogPresenter>();
    out.dialogs = dialogs.get();
    Container::instance().override<DialogPresenter>(std::move(dialogs));
    return out;
}

} // namespace nolu::test
