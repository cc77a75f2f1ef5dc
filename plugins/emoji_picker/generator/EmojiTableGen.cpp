// Turns Unicode's emoji-test.txt into the picker's compiled table: one
// string per group holding "emoji\tname\n" rows, fully-qualified emoji only,
// without the skin-tone and hair components and their variants (the picker
// offers the default look of each emoji).
//
//   emoji_table_gen <emoji-test.txt> <out.cpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Group {
    std::string name;
    std::string rows;
    int count = 0;
};

std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool isComponent(unsigned long cp)
{
    return (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0x1F9B0 && cp <= 0x1F9B3);
}

void appendUtf8(std::string &out, unsigned long cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Octal escapes: at most three digits, so a following character never joins them.
std::string cLiteral(const std::string &bytes)
{
    std::string out = "\"";
    int column = 0;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n\"\n    \"";
            column = 0;
            continue;
        }
        if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
        ++column;
    }
    out += "\"";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: emoji_table_gen <emoji-test.txt> <out.cpp>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<Group> groups;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# group:", 0) == 0) {
            groups.push_back({trim(line.substr(8)), {}, 0});
            continue;
        }
        if (line.empty() || line[0] == '#' || groups.empty())
            continue;
        const auto semi = line.find(';');
        const auto hash = line.find('#');
        if (semi == std::string::npos || hash == std::string::npos || hash < semi)
            continue;
        if (trim(line.substr(semi + 1, hash - semi - 1)) != "fully-qualified")
            continue;
        std::istringstream codes(line.substr(0, semi));
        std::string hex;
        std::string emoji;
        bool skip = false;
        while (codes >> hex) {
            const unsigned long cp = std::stoul(hex, nullptr, 16);
            if (isComponent(cp))
                skip = true;
            appendUtf8(emoji, cp);
        }
        if (skip || emoji.empty())
            continue;
        // "# 😀 E1.0 grinning face": the name follows the version.
        const std::string comment = trim(line.substr(hash + 1));
        const auto version = comment.find(" E");
        if (version == std::string::npos)
            continue;
        const auto nameStart = comment.find(' ', version + 2);
        if (nameStart == std::string::npos)
            continue;
        Group &g = groups.back();
        g.rows += emoji + "\t" + trim(comment.substr(nameStart + 1)) + "\n";
        ++g.count;
    }

    std::ostringstream out;
    out << "// Generated from Unicode's emoji-test.txt by emoji_table_gen; do not edit.\n"
           "#include \"plugins/emoji_picker/EmojiTable.h\"\n\n"
           "namespace nolu::plugins::emoji_table {\n\n"
           "const EmojiGroupRows kGroups[] = {\n";
    int total = 0;
    int kept = 0;
    for (const Group &g : groups) {
        if (g.count == 0 || g.name == "Component")
            continue;
        out << "{" << cLiteral(g.name) << ", " << g.count << ",\n    " << cLiteral(g.rows) << "},\n";
        total += g.count;
        ++kept;
    }
    out << "};\n\nconst int kGroupCount = " << kept << ";\nconst int kEmojiCount = " << total
        << ";\n\n} // namespace nolu::plugins::emoji_table\n";
    if (total == 0) {
        std::cerr << "no emoji found in " << argv[1] << "\n";
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary);
    file << out.str();
    return file ? 0 : 1;
}
