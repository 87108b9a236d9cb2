// Times the copy of a largest-size image onto a drive folder and the
// read-back that checks it, separately, over several runs; prints each
// median and the ratio read-back / copy.
//
// Usage: jtkz-readback-bench FOLDER [RUNS]   (RUNS: 20 by default)

#include "upgrade/DriveFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Eight full 64 KiB chunks, so on POSIX the comparison needs a ninth, empty read to see the end.
constexpr std::size_t kImageSize = 524288;
constexpr const char* kName = "FIRMWARE.BIN";

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Sorts its own copy, so the caller's run order survives. The list must not be empty; main ensures
// that by requiring at least one run. An even count averages the middle pair: 4, 1, 3, 2 gives
// 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The image lives on the machine's own disk, as the user's file does.
class ImageFile {
public:
    ImageFile()
        : m_dir(fs::temp_directory_path() /
                ("jtkz-readback-" + std::to_string(Clock::now().time_since_epoch().count())))
    {
        // Throws when the folder cannot be created, before anything is timed.
        fs::create_directory(m_dir);
        std::vector<char> bytes(kImageSize);
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 7, byte 256
        // is 8.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 251 + 7) & 0xFF);
        // The temporary stream closes at the end of this statement, so the file is closed before
        // the first copy opens it.
        std::ofstream(path(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile()
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::string path() const { return (m_dir / "NEW.BIN").string(); }

private:
    fs::path m_dir;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FOLDER [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Text that is no number becomes 0 here and is turned away by the check below.
    const int runs = argc == 3 ? std::atoi(argv[2]) : 20;
    if (runs < 1 || !fs::is_directory(folder)) {
        std::fprintf(stderr, "%s: FOLDER must be a folder and RUNS at least 1\n", argv[0]);
        return 2;
    }
    const ImageFile image;
    const std::string destination = DriveFilePath(folder, kName);
    std::vector<double> copies;
    std::vector<double> readbacks;
    for (int run = 0; run < runs; ++run) {
        std::error_code ignored;
        // CopyFileToDrive refuses an existing entry, so the previous run's copy has to go first;
        // this happens before the clock starts.
        fs::remove(destination, ignored);
        const auto start = Clock::now();
        const FileStatus copied = CopyFileToDrive(image.path(), folder, kName);
        // The copy's time includes the flush to the medium, not just the writes.
        const auto copiedAt = Clock::now();
        if (!copied.ok()) {
            std::fprintf(stderr, "copy failed: %s\n", FileErrorText(copied.error).c_str());
            return 1;
        }
        const DriveFileMatch match = CompareDriveFile(image.path(), folder, kName);
        const auto comparedAt = Clock::now();
        if (match != DriveFileMatch::Same) {
            std::fprintf(stderr, "the read-back differs from the image\n");
            return 1;
        }
        copies.push_back(Milliseconds(copiedAt - start));
        readbacks.push_back(Milliseconds(comparedAt - copiedAt));
    }
    std::error_code ignored;
    fs::remove(destination, ignored);
    const double copy = Median(copies);
    const double readback = Median(readbacks);
    // This is the ratio of the two medians, not the median of per-run ratios: 200 ms and 50 ms
    // print 0.250.
    std::printf("%s: %d runs of %zu bytes: median copy %.3f ms, median read-back %.3f ms, read-back/copy %.3f\n",
                folder.c_str(), runs, kImageSize, copy, readback, readback / copy);
    return 0;
}
