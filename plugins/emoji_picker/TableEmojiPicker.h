#pragma once

// The emoji picker plug-in over the compiled emoji table.

#include "engine/plugins/EmojiPickerPlugin.h"

namespace nolu::plugins {

class TableEmojiPicker : public engine::EmojiPickerPlugin {
    Q_OBJECT
public:
    using EmojiPickerPlugin::EmojiPickerPlugin;

    QList<engine::EmojiCategory> categories() override;
    QCoro::Task<QStringList> supportedEmoji(QStringList emoji) override;

    // The table's rows, parsed once.
    static const QList<engine::EmojiCategory> &table();
};

} // namespace nolu::plugins
