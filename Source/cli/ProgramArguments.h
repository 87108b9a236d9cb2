#pragma once

#include <string>
#include <vector>

// The program's arguments after its name, as UTF-8 text. On Windows they are
// taken from the wide command line, since main's argv holds them in the ANSI
// code page, where every character outside it is lost.
std::vector<std::string> ProgramArguments(int argc, char** argv);
