// corvset: the sysop's configuration program for corvidex.cfg. It takes no arguments.
#include "config/corvset.h"

int main() {
    return corvset::run();
}
