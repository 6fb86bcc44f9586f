// The menu program: configuration reader, menu selection, second ticker and
// the run of the program.
#pragma once
#include <cstdint>
#include "../platform/pc/pctimer.h"
#include "../platform/pc/lifecycle.h"
#include "../menustate/menustate.h"

constexpr int MENU_MAX = 20;                   // entries of the menu table
constexpr int MENU_TEXT_SIZE = 256;            // bytes of an item text or comment buffer
constexpr int ITEM_SHOWN_MAX = 76;             // characters of an item text shown: more would push the box left of column 1
constexpr int COMMENT_SHOWN_MAX = 80;          // characters of a comment shown: one screen row
constexpr int16_t COUNTDOWN_MAX_S = 60;        // seconds of the countdown when the file gives none in 1..59
constexpr int16_t DELAY_START = 30000;         // DELAY until the file says otherwise
constexpr int16_t RATE_START = 200;            // RATE until the file says otherwise
constexpr int32_t TICKS_PER_SECOND = 18;       // 18 ticks make a second here, not 18.2: a countdown second lasts about 0.989 s
constexpr int16_t GETMENU_NO_ITEMS = -1;       // getmenu without items: the exit code's low 8 bits make EXIT_NO_MENU
constexpr int16_t MENUSELECT_ESC = -1;         // menuselect after Esc; getmenu returns it plus one, 0
static_assert((GETMENU_NO_ITEMS & 0xFF) == pc::EXIT_NO_MENU);

extern pc::isr_t oldhandler;                   // routine that served 1Ch before handler
extern char* menuitem[MENU_MAX];               // item texts
extern char* menucomment[MENU_MAX];            // item comments
extern int16_t menunum;                        // items loaded
extern int16_t menudefault;                    // zero-based item highlighted first
extern int16_t defaulttime;                    // countdown in seconds, shared with the tick
extern int16_t DELAY;                          // length parameter of the sound effects
extern int16_t RATE;                           // frequency step of the sweeps, Hz
extern int16_t menuselect;                     // zero-based highlighted item, -1 after Esc
extern unsigned char ch[2];                    // key just read: byte and scan code
extern int64_t timer;                          // time last read for the clock, in 64 bits
extern int32_t count;                          // ticks seen by handler
extern int16_t timechanged;                    // a second passed since the clock was drawn

int16_t menu_main(int argc, char** argv);      // the program's main: returns the exit code
bool readcfg(const char* fname);               // reads the configuration file into the globals; false when it cannot be opened
void menu_reset();                             // table freed; titles, default item, countdown, DELAY and RATE as at start
void no_quota(char* s);                        // strips one leading and one trailing double quote
int16_t getmenu();                             // menu selection: item 1..n, 0 for Esc, -1 for no menu
int16_t first_highlighted();                   // zero-based item getmenu highlights first: menudefault when the menu has it, else 0
int16_t max(int16_t value1, int16_t value2);   // the larger of the two
void handler();                                // tick routine on 1Ch: counts seconds, chains on
uint32_t ticks_to_second();                    // ticks until handler next flags a second, that one included
