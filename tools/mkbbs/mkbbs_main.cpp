// mkbbs: writes a complete demo BBS in WWIV 4.2x format into a directory.
int main() { return 0; }
