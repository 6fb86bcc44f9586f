// STUB: replaced by the configuration work.
#include "menu.h"
char title0[TITLE_SIZE] = "";
char title1[TITLE_SIZE] = "";
char* menuitem[MENU_MAX] = {};
char* menucomment[MENU_MAX] = {};
int16_t menunum = 0;
int16_t menudefault = 0;
int16_t defaulttime = 0;
int16_t DELAY = 30000;
int16_t RATE = 200;
void readcfg(const char*) {}
void no_quota(char*) {}
