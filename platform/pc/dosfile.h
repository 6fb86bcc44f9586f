// DOS text files: regular files only, read a whole line at a time, CR
// dropped, Ctrl-Z ending the data; a UTF-8 file is turned into a code page's
// bytes, the page that holds its characters unless the user named one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codepage.h"

namespace pc {

constexpr size_t DOS_BUF_SIZE = 65536;          // bytes a text file is read in at a time

struct dosfile;

enum class page_choice : uint8_t { by_default, holds_all, holds_most, named };  // why a file is read in its page

dosfile* dos_open_text(const char* name, const code_page* named = nullptr);  // read only; exact name, else a case-blind match (regular files only) in its directory; named: the page it is in
char* dos_gets(char* buf, int size, dosfile* f);  // a whole line of DOS text, what fits into buf kept: CR dropped, Ctrl-Z ends the data
const char* dos_name(const dosfile* f);        // the file read: the name asked for, or the case-blind match of another spelling
bool dos_line_cut(const dosfile* f);           // the last line read had more characters than its buffer held
bool dos_utf8(const dosfile* f);               // the file is read as UTF-8 turned into its code page
code_page dos_code_page(const dosfile* f);     // the page the file's bytes are in
page_choice dos_page_choice(const dosfile* f);
int32_t dos_missing_chars(const dosfile* f);   // characters of a UTF-8 file that its code page lacks, shown as '?', in what the lines read so far kept
bool dos_eof(const dosfile* f);
bool dos_error(const dosfile* f);
void dos_close(dosfile* f);

}  // namespace pc
