#pragma once

// The emoji table compiled from Unicode's emoji-test.txt at build time
// (generator/EmojiTableGen.cpp): per group, "emoji\tname\n" rows.

namespace nolu::plugins::emoji_table {

struct EmojiGroupRows {
    const char *name;
    int count;
    const char *rows;
};

extern const EmojiGroupRows kGroups[];
extern const int kGroupCount;
extern const int kEmojiCount;

} // namespace nolu::plugins::emoji_table
