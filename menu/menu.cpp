// The run of the program: configuration, tick routine, menu selection, clean-up;
// and the emergency exit of the text-screen toolkit.
#include "menu.h"
#include <cstdlib>
#include <string>
#include "../platform/dos.h"

int16_t color1 = 9;
int16_t color2 = 1;
pc::isr_t oldhandler = nullptr;

// The configuration file's name: the program's base name, without directory and
// without the extension behind its last dot, followed by ".CFG". Empty when
// that name part is empty, so that no file is read.
static std::string config_name(int argc, char** argv)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr)
        return "";
    std::string path = argv[0];
    size_t slash = path.find_last_of('/');
    std::string file = (slash == std::string::npos) ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    if (dot != std::string::npos)
        file.erase(dot);
    if (file.empty())
        return "";
    return file + ".CFG";
}

int16_t menu_main(int argc, char** argv)
{
    int16_t retvalue = 0;
    std::string path = config_name(argc, argv);
    if (!path.empty())
        readcfg(path.c_str());

    // oldhandler is set before handler goes in, so the first tick finds the
    // routine it chains to.
    oldhandler = pc::getvect(pc::INT_TICK);
    pc::setvect(pc::INT_TICK, handler);
    color1 = 3;
    color2 = 1;
    retvalue = getmenu();
    pc::setvect(pc::INT_TICK, oldhandler);

    while (menunum > 0) {
        std::free(menuitem[menunum - 1]);
        menuitem[menunum - 1] = nullptr;
        std::free(menucomment[menunum - 1]);
        menucomment[menunum - 1] = nullptr;
        menunum--;
    }
    return retvalue;
}

void zxexit()
{
    pc::system("mode co80");
    pc::exit(1);
}
