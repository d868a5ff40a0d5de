/*
 * Passes the command line to startup::run and exits with its result.
 */
#include "startup.hpp"

int main(int argc, char** argv) { return startup::run(argc, argv); }
