#include "menu.h"

int main(int argc, char** argv)
{
    return menu_main(argc, argv);
}
