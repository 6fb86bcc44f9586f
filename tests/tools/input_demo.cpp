// The input dialog on the main screen frame, for the end-to-end tests: the
// answer goes into the file named by the first argument, the exit code is 0.
// Esc ends the program through the toolkit's emergency exit with 1.
#include <cstdio>
#include <cstring>

#include "menu/menu.h"
#include "platform/pc/lifecycle.h"
#include "screen/txtfunc.h"

int main(int argc, char** argv)
{
    color1 = 3;
    color2 = 1;
    std::strcpy(title0, "Input dialog");
    std::strcpy(title1, "Type a file name");
    face();
    unsigned char answer[64] = "first";
    unsigned char prompt[] = "File name:";
    datainput(20, 12, answer, prompt);
    if (argc > 1) {
        if (std::FILE* f = std::fopen(argv[1], "w")) {
            std::fputs(reinterpret_cast<char*>(answer), f);
            std::fclose(f);
        }
    }
    pc::exit(0);
}
