#include <iostream>

#include "desktop/commands.h"

int main(int argc, char** argv) {
    return corvane::desktop::run_command_line(argc, argv, std::cout, std::cerr);
}
