// DOS text files: regular files only, read a whole line at a time, CR
// dropped, Ctrl-Z ending the data; a UTF-8 file is turned into code page 437.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

constexpr size_t DOS_BUF_SIZE = 65536;          // bytes a text file is read in at a time

struct dosfile;

dosfile* dos_open_text(const char* name);      // read only; exact name, else a case-blind match (regular files only) in its directory
char* dos_gets(char* buf, int size, dosfile* f);  // a whole line of DOS text, what fits into buf kept: CR dropped, Ctrl-Z ends the data
const char* dos_name(const dosfile* f);        // the file read: the name asked for, or the case-blind match of another spelling
bool dos_line_cut(const dosfile* f);           // the last line read had more characters than its buffer held
bool dos_utf8(const dosfile* f);               // the file is read as UTF-8 turned into code page 437
int32_t dos_missing_chars(const dosfile* f);   // characters of a UTF-8 file that code page 437 lacks, shown as '?', in what the lines read so far kept
bool dos_eof(const dosfile* f);
bool dos_error(const dosfile* f);
void dos_close(dosfile* f);

}  // namespace pc
