// Start-up and run lifecycle of the door.
#pragma once

// The program's entry: never returns; the process exit code is always 0.
[[noreturn]] void door_main(int argc, char** argv);
