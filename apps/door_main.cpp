// Entry point of the door (either edition; the edition comes from CORVIDEX_EDITION).
#include "session/startup.h"

int main(int argc, char** argv) {
    door_main(argc, argv);
}
