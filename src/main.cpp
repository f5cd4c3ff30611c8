/*
 * Process entry: hands the arguments to kelvo::run and returns its exit code.
 */
#include "agent/run.h"

int main(int argc, char** argv) { return kelvo::run(argc, argv); }
