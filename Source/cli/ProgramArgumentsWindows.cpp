#include "cli/ProgramArguments.h"

#include "host/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <memory>

namespace {

struct LocalFreer {
    void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    const std::unique_ptr<LPWSTR[], LocalFreer> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!wide)
        return {argv + std::min(argc, 1), argv + argc};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    return arguments;
}
