// SPDX-License-Identifier: MIT
#include "command_line.hpp"

int main(int argc, char** argv) {
    return quarnel::quarnel_main(argc, argv);
}
