/*
 * Copies argv from index 1; with argc 0 the result is empty.
 */
#include "cli/ProgramArguments.h"

#include <algorithm>

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return {argv + std::min(argc, 1), argv + argc};
}
