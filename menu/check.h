// The check of a configuration file for its author: what the reader made of
// the file and of each line it ignored or changed, and the one-line word when
// there is no menu.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>

// What the reader tells cfg_note about a line; key names the keyword or the
// token concerned, value is the number the kind speaks of.
constexpr int16_t CFG_NOTE_UTF8 = 1;           // line 0: the file is read as UTF-8
constexpr int16_t CFG_NOTE_LINE_CUT = 2;       // longer than its buffer (value): the rest dropped
constexpr int16_t CFG_NOTE_NO_EQUALS = 3;      // key line without "=": ignored
constexpr int16_t CFG_NOTE_UNKNOWN = 4;        // no keyword: ignored; key is the line
constexpr int16_t CFG_NOTE_OUTSIDE = 5;        // key outside its section: ignored
constexpr int16_t CFG_NOTE_NO_NUMBER = 6;      // no number behind "=": the value kept
constexpr int16_t CFG_NOTE_WRAPPED = 7;        // a number kept only its low 16 bits (value)
constexpr int16_t CFG_NOTE_ITEM_BEYOND = 8;    // item line number value, beyond the table: ignored
constexpr int16_t CFG_NOTE_TOKEN_CUT = 9;      // item text or comment (key) of value characters cut
constexpr int16_t CFG_NOTE_ITEM = 10;          // item value (zero-based) loaded from the line
constexpr int16_t CFG_NOTE_TITLE_CUT = 11;     // title value (1 or 2) longer than a title holds
constexpr int16_t CFG_NOTE_DEFAULT = 12;       // MENUDEFAULT set the default to value (zero-based)
constexpr int16_t CFG_NOTE_COUNTDOWN = 13;     // MENUDEFAULT set the countdown to value
constexpr int16_t CFG_NOTE_MISSING = 14;       // value characters code page 437 lacks, shown as '?'
constexpr int16_t CFG_NOTE_NO_LINE_FEED = 15;  // last line without a line feed: ignored
constexpr int16_t CFG_NOTE_READ_ERROR = 16;    // the file could not be read on: the reading ends

extern bool cfg_observed;                      // readcfg reports to cfg_note while set
void cfg_note(int64_t line, int16_t kind, const char* key, int32_t value);  // one fact about line of the file being checked
int16_t check_cfg(const char* fname, std::FILE* out);  // reads fname and reports on out: 0 with a menu, 255 without
void no_menu_message(const char* prog, const char* fname, bool opened, int open_errno);  // the word on stderr when there is no menu
