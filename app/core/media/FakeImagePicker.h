#pragma once

#include "core/media/ImagePicker.h"

namespace nolu {

// Answers with a scripted image (or none) and records the sources asked for.
class FakeImagePicker : public ImagePicker {
public:
    bool hasCamera() const override { return camera; }
    QCoro::Task<std::optional<PickedImage>> pick(ImageSource source, PickOptions options = {}) override
    {
        sources.append(source);
        lastOptions = options;
        auto copy = answer;
        co_return copy;
    }
    bool camera = false;
    std::optional<PickedImage> answer;
    QList<ImageSource> sources;
    PickOptions lastOptions;
};

} // namespace nolu
