// Golden screens: the 80x25 video buffer as a file a person can read. The
// first 25 lines are the characters as UTF-8 (VGA glyphs), then a line "--",
// then 25 lines of attributes, two hex digits per cell.
// UPDATE_GOLDEN=1 in the environment writes the reference instead of comparing.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/cp437.h"

inline std::string screen_dump()
{
    std::string s;
    for (int y = 0; y < pc::SCREEN_ROWS; y++) {
        for (int x = 0; x < pc::SCREEN_COLS; x++) {
            char buf[4];
            int n = pc::utf8_encode(pc::cp437_unicode[pc::video[y][x].ch], buf);
            s.append(buf, static_cast<size_t>(n));
        }
        s += '\n';
    }
    s += "--\n";
    static const char hex[] = "0123456789ABCDEF";
    for (int y = 0; y < pc::SCREEN_ROWS; y++) {
        for (int x = 0; x < pc::SCREEN_COLS; x++) {
            s += hex[pc::video[y][x].attr >> 4];
            s += hex[pc::video[y][x].attr & 15];
        }
        s += '\n';
    }
    return s;
}

inline std::vector<std::string> golden_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Compares the screen with tests/fixtures/golden/<name>.txt line by line, so
// a failure names the row that differs.
inline void expect_golden(const std::string& name)
{
    const std::string path = std::string(FIXTURES_DIR) + "/golden/" + name + ".txt";
    const std::string now = screen_dump();
    if (const char* u = std::getenv("UPDATE_GOLDEN"); u && *u == '1') {
        std::ofstream(path, std::ios::binary) << now;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden screen " << path << " (UPDATE_GOLDEN=1 writes it)";
    std::stringstream want;
    want << in.rdbuf();
    const std::vector<std::string> a = golden_lines(want.str()), b = golden_lines(now);
    ASSERT_EQ(a.size(), b.size()) << name << ": the reference has another number of lines";
    for (size_t line = 0; line < a.size(); line++) {
        const bool attrs = line > static_cast<size_t>(pc::SCREEN_ROWS);
        const size_t row = attrs ? line - pc::SCREEN_ROWS : line + 1;
        EXPECT_EQ(a[line], b[line]) << name << ": " << (attrs ? "attributes" : "characters") << " of row " << row;
    }
}
