#include "EndToEndBench.h"

#include "host/TextConversion.h"
#include "process/ChildProcess.h"
#include "sim/ImageBuilder.h"
#include "support/ScriptNames.h"
#include "support/WineEnvironment.h"

#include <iostream>

namespace fs = std::filesystem;

std::optional<fs::path> EndToEndBench::WriteNewImage(std::string& error, bool scriptNames)
{
    const fs::path scratch = DosPathOf(ScratchFolder());
    // Never looked at: a folder that could not be made shows as a failed write below.
    std::error_code ec;
    if (scriptNames)
        fs::create_directories(scratch / PathFromUtf8(kScriptFolder), ec);
    const fs::path image =
        scriptNames ? scratch / PathFromUtf8(kScriptFolder) / PathFromUtf8(kScriptFile) : scratch / "KZ_1.0.6.0.BIN";
    ImageSpec recipe;
    recipe.version = {1, 0, 6, 0};
    recipe.crc = 0x6060;
    if (!WriteImage(image, recipe)) {
        error = "cannot write " + Utf8FromPath(image);
        return std::nullopt;
    }
    return image;
}

EndToEndBench::EndToEndBench(const std::string& unixHostDir, bool inBoxDriver)
    : m_mirror(DosPathOf(unixHostDir), inBoxDriver)
{
    m_mirror.Settle();
}

int EndToEndBench::RunConsoleProgram(const std::string& cli, const std::vector<std::string>& arguments)
{
    std::string error;
    const auto child = StartChildProcess(DosPathOf(cli).string(), arguments, error);
    if (!child) {
        std::cerr << error << "\n";
        return 1;
    }
    for (;;) {
        WaitForChildOutput({child.get()}, 50);
        std::string out;
        std::string err;
        const bool open = child->Read(0, out, err);
        std::cout << out << std::flush;
        std::cerr << err << std::flush;
        if (!open)
            break;
    }
    return child->Wait().value_or(1);
}
