/*
 * Looks up an environment variable and maps paths purely as text; neither function checks that a
 * path exists.
 */
#include "support/WineEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

std::string ScratchFolder()
{
    const char* scratch = std::getenv("JTKZ_WINE_SCRATCH");
    // An empty value counts as unset.
    if (!scratch || !*scratch)
        throw std::runtime_error("JTKZ_WINE_SCRATCH is not set: run the test through tests/wine/wine-run");
    return scratch;
}

std::filesystem::path DosPathOf(const std::string& unixPath)
{
    // Needs an absolute path: "tmp" would give "Z:tmp", relative to that drive's current folder.
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
