// STUB globals; each goes to the file of the procedure that owns it.
#include "menu.h"
#include "../platform/dos.h"
// Gives the state shared by the menu's procedures its starting values, beside placeholder
// procedures that read and draw nothing.
int16_t color1 = 9;
int16_t color2 = 1;
pc::isr_t oldhandler = nullptr;
char title0[TITLE_SIZE] = "";
char title1[TITLE_SIZE] = "";
// Slots start null, so only indexes below menunum may be read.
char* menuitem[MENU_MAX] = {};
char* menucomment[MENU_MAX] = {};
int16_t menunum = 0;
int16_t menudefault = 0;
int16_t defaulttime = 0;
// Callers cast this to uint16_t, so 40000, stored as -25536, still reads as 40000.
int16_t DELAY = 30000;
int16_t RATE = 200;
int16_t menuselect = 0;
unsigned char ch[2] = {0, 0};
int32_t timer = 0;
int32_t count = 0;
int16_t timechanged = 0;
int16_t menu_main(int, char**) { return -1; }
void zxexit() { pc::exit(1); }
void readcfg(const char*) {}
void no_quota(char*) {}
int16_t getmenu() { return -1; }
int16_t max(int16_t a, int16_t b) { return a > b ? a : b; }
void handler() {}
