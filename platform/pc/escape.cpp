// Text for messages, escaped so that no name or line can command the terminal.
#include "escape.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "cp437.h"
#include "utf8cfg.h"

namespace pc {

static constexpr uint32_t C1_FIRST = 0x80, C1_LAST = 0x9F;  // the control codes of the 8-bit terminals

// The locale's character set as the environment names it (LC_ALL, then
// LC_CTYPE, then LANG): asking the C library instead loads locale files on
// the way to the first frame.
bool locale_utf8()
{
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') continue;
        return strcasestr(v, "UTF-8") != nullptr || strcasestr(v, "utf8") != nullptr;
    }
    return false;
}

// Text that goes to a terminal in a message: a name from the file system or
// the command line, or a line of a file, may hold any byte, and a control
// byte or a C1 code (ESC, BEL, CSI ...) would be obeyed by the terminal, not
// shown. Such bytes are written as \xNN, like the quote and the backslash so
// that what is written reads back unambiguously. For a UTF-8 terminal the
// rest of a name is taken as UTF-8 as far as it is well-formed, and a file's
// text is in the loaded code page, each byte from 80h up shown as its glyph.
// Any other terminal reads the bytes in its own 8-bit set, where 80h-9Fh are
// C1 codes and the bytes of a UTF-8 glyph (E2 95 9B) may end in one: there
// every byte from 80h up is escaped.
std::string shown_text(const char* s, size_t limit, bool glyphs, bool utf8_out)
{
    std::string out;
    size_t i = 0;
    while (i < limit && s[i] != '\0') {
        const auto b = static_cast<uint8_t>(s[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            i++;
            continue;
        }
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            i++;
            continue;
        }
        if (b >= 0x80 && utf8_out && glyphs) {
            char buf[4];
            out.append(buf, static_cast<size_t>(utf8_encode(chargen.unicode[b], buf)));
            i++;
            continue;
        }
        if (b >= 0x80 && utf8_out) {
            utf8_seq seq;
            size_t end = i;
            int32_t r = UTF8_MORE;
            while (r == UTF8_MORE && end < limit && s[end] != '\0') r = utf8_step(&seq, static_cast<uint8_t>(s[end++]));
            if (r >= 0 && !(static_cast<uint32_t>(r) >= C1_FIRST && static_cast<uint32_t>(r) <= C1_LAST)) {
                out.append(s + i, end - i);
                i = end;
                continue;
            }
        }
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02X", b);
        out += buf;
        i++;
    }
    return out;
}

}  // namespace pc
