// Text-screen toolkit: shade fills, frames, the main screen frame, video
// controls, the line editor with its input dialog, and the ending allocation.
#pragma once

constexpr int SHADE_LIGHT = 0, SHADE_DARK = 1;     // back: any mode but 0 is dark
constexpr int FRAME_SINGLE = 0, FRAME_DOUBLE = 1;  // rect: any mode but 0 is double

void back(int x1, int y1, int x2, int y2, int mode);   // shade fill: mode 0 light, else dark
void rect(int x1, int y1, int x2, int y2, int mode);   // frame or line: mode 0 single, else double
void face();                                   // the main screen frame with titles and key legend
void cursor_off();                             // hide the text cursor
void cursor_on();                              // show the text cursor as an underline
void display_off();                            // blank the display, contents kept
void display_on();                             // show the display again
void inputstring(int x, int y, unsigned char* instr);  // one-line editor of up to 20 characters
void datainput(int x, int y, unsigned char* s, unsigned char* s1);  // framed prompt with the editor
char* char_malloc(short length);               // heap block; ends the program when none is left
