#include "firmware/Sha256.h"

#include "host/SystemError.h"
#include "host/UniqueFd.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::nullopt_t Refuse(std::string* error, std::string reason)
{
    if (error)
        *error = std::move(reason);
    return std::nullopt;
}

std::nullopt_t RefuseKind(std::string* error, mode_t mode)
{
    return Refuse(error, S_ISDIR(mode) ? FileErrorText(EISDIR) : kNotARegularFile);
}

} // namespace

std::optional<std::string> Sha256OfFile(const fs::path& file, std::string* error)
{
    // Only a regular file is ever opened: opening a serial port's node alone
    // raises its control lines, and a FIFO would wait for a writer.
    struct stat named {};
    if (::stat(file.c_str(), &named) != 0)
        return Refuse(error, FileErrorText(errno));
    if (!S_ISREG(named.st_mode))
        return RefuseKind(error, named.st_mode);

    // The name may have been given to a FIFO since: the open must not wait
    // for its writer, and what opened is asked again.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return Refuse(error, FileErrorText(errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return Refuse(error, FileErrorText(errno));
    if (!S_ISREG(opened.st_mode))
        return RefuseKind(error, opened.st_mode);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> part(kSha256ReadPart);
    for (;;) {
        const ssize_t got = ::read(fd.get(), part.data(), part.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refuse(error, FileErrorText(errno));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(part.data(), static_cast<qsizetype>(got)));
    }
    return hash.result().toHex().toStdString();
}
