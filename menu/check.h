// The check of a configuration file for its author: what the reader made of
// the file and of each line it ignored or changed, and the one-line word when
// there is no menu.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>
#include "menu.h"
#include "../platform/pc/dosfile.h"

// What the reader notes about a line it ignores or changes: the kind, a word
// (the keyword or the token concerned) and the number the kind speaks of.
enum class cfg_note_kind {
    line_cut,                                  // longer than its buffer (value): the rest dropped
    no_equals,                                 // key line without "=": ignored
    unknown,                                   // no keyword: ignored; the word is the line's first, value its length
    outside,                                   // key outside its section: ignored
    no_number,                                 // no number behind "=": the value kept
    wrapped,                                   // a number kept only its low 16 bits (value)
    item_beyond,                               // item line number value, beyond the table: ignored
    token_cut,                                 // item text or comment (the word) of value characters cut
    title_cut,                                 // title value (1 or 2) longer than a title holds
    missing,                                   // value characters the file's code page lacks, shown as '?'
    no_line_feed,                              // last line without a line feed: ignored
    read_error,                                // the file could not be read on: the reading ends
};
constexpr int CFG_NOTES_MAX = 1000;            // notes kept of one reading: a file of garbage gets a count, not a million lines
constexpr int CFG_WORD_SIZE = 25;              // bytes of a note's word: an unknown keyword's first 24 characters are quoted

// The notes of the last reading, in the order of their lines, and the lines
// the menu's settings came from (0: none); readcfg fills them.
struct cfg_note {
    int64_t line;                              // the line the note is about
    cfg_note_kind kind;
    int32_t value;                             // the number the kind speaks of
    char word[CFG_WORD_SIZE];                  // the keyword or token concerned, cut
};

extern cfg_note cfg_note_list[CFG_NOTES_MAX];  // the notes kept
extern int32_t cfg_notes;                      // notes kept
extern int64_t cfg_notes_dropped;              // notes beyond CFG_NOTES_MAX, only counted
extern bool cfg_utf8;                          // the file was read as UTF-8
constexpr const char* CODE_PAGE_VARIABLE = "MENU_CODEPAGE";  // the environment's name of the file's code page
extern pc::code_page cfg_page;                 // the page the file was read in, loaded into the character generator
extern pc::page_choice cfg_page_choice;        // why
extern bool cfg_page_name_unknown;             // CODE_PAGE_VARIABLE names no page the PC has: not taken
extern std::string cfg_file_read;              // the file read: the name given, or the other spelling the case-blind lookup found
extern int64_t cfg_item_line[MENU_MAX];        // the line each item came from
extern int64_t cfg_default_line;               // the last MENUDEFAULT line
extern int64_t cfg_countdown_line;             // the last MENUDEFAULT line that gave a countdown
extern int16_t cfg_countdown_given;            // that countdown, before the reading put it into 1..60

int16_t check_cfg(const char* fname, std::FILE* out);  // reads fname and reports on out: 0 with a menu, 255 without
void no_menu_message(const char* prog, const char* fname, bool opened, int open_errno);  // the word on stderr when there is no menu
