// SPDX-License-Identifier: Apache-2.0
// dsz on Linux: XMODEM and YMODEM (and ZMODEM) transfers on stdin/stdout through lrzsz.
#include <stdio.h>

#include <string>
#include <vector>

#include "compat/adapter_support.h"
#include "compat/dsz_command.h"

int main(int argc, char** argv) {
    if (compat::answer_version(argc, argv, "dsz")) return 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::vector<std::string> cmd = compat::dsz_to_lrzsz(args, error);
    if (cmd.empty()) {
        fprintf(stderr, "dsz: %s\nusage: dsz [port N] [speed S] sx|sb|sz|rc|rx|rb|rz [FILE...]\n",
                error.c_str());
        return 2;
    }
    std::string tool = compat::require_real_tool("dsz", cmd[0]);
    if (tool.empty()) return compat::TOOL_MISSING;
    cmd[0] = tool;
    compat::exec_tool("dsz", cmd);
}
