// Entry point of the door (either edition; the edition comes from CORVIDEX_EDITION).
#include "core/startup.h"

int main(int argc, char** argv) { door_main(argc, argv); }
