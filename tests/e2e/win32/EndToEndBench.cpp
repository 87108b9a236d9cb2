#include "EndToEndBench.h"

#include "sim/ImageBuilder.h"
#include "support/WineEnvironment.h"

namespace fs = std::filesystem;

std::optional<fs::path> EndToEndBench::WriteNewImage(std::string& error)
{
    const fs::path image = DosPathOf(ScratchFolder()) / "KZ_1.0.6.0.BIN";
    ImageSpec recipe;
    recipe.version = {1, 0, 6, 0};
    recipe.crc = 0x6060;
    if (!WriteImage(image, recipe)) {
        error = "cannot write " + image.string();
        return std::nullopt;
    }
    return image;
}

EndToEndBench::EndToEndBench(const std::string& unixHostDir) : m_mirror(DosPathOf(unixHostDir))
{
    m_mirror.Settle();
}
