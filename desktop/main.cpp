/*
 * Runs the game without hooks and returns gameMain's status.
 */
#include "desktop/game_main.hpp"

int main(int argc, char** argv) { return ferundo::gameMain(argc, argv); }
