#include "firmware/Sha256.h"

#include "host/SystemError.h"
#include "host/Win32Handle.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct AlgorithmProviderKind {
    using Handle = BCRYPT_ALG_HANDLE;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { ::BCryptCloseAlgorithmProvider(handle, 0); }
};

struct HashKind {
    using Handle = BCRYPT_HASH_HANDLE;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { ::BCryptDestroyHash(handle); }
};

using UniqueAlgorithmProvider = UniqueWin32Handle<AlgorithmProviderKind>;
using UniqueHash = UniqueWin32Handle<HashKind>;

constexpr std::size_t kDigestSize = 32;

std::nullopt_t Refuse(std::string* error, std::string reason)
{
    if (error)
        *error = std::move(reason);
    return std::nullopt;
}

std::nullopt_t RefuseLastError(std::string* error)
{
    return Refuse(error, FileErrorText(static_cast<int>(::GetLastError())));
}

// BCrypt answers with an NTSTATUS, which is no Win32 error code and has no
// text of the system's through FormatMessage.
std::nullopt_t RefuseStatus(std::string* error, NTSTATUS status)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return Refuse(error, std::string("The system's SHA-256 failed (status ") + code + ")");
}

std::string Hex(const unsigned char* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace

std::optional<std::string> Sha256OfFile(const fs::path& file, std::string* error)
{
    // Another program may write, rename or delete the user's image while it
    // is read here, as while the program checks it. A folder does not open
    // without FILE_FLAG_BACKUP_SEMANTICS: access is denied, as it is to the
    // program's other opens of the image.
    const UniqueHandle opened(::CreateFileW(file.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!opened.valid())
        return RefuseLastError(error);
    // A device name (NUL, COM5) or a pipe opens too; a pipe's read would
    // wait for its writer.
    if (::GetFileType(opened.get()) != FILE_TYPE_DISK)
        return Refuse(error, kNotARegularFile);

    UniqueAlgorithmProvider algorithm;
    if (const NTSTATUS status = ::BCryptOpenAlgorithmProvider(algorithm.out(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        !BCRYPT_SUCCESS(status))
        return RefuseStatus(error, status);
    UniqueHash hash;
    if (const NTSTATUS status = ::BCryptCreateHash(algorithm.get(), hash.out(), nullptr, 0, nullptr, 0, 0);
        !BCRYPT_SUCCESS(status))
        return RefuseStatus(error, status);

    std::vector<unsigned char> part(kSha256ReadPart);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(opened.get(), part.data(), static_cast<DWORD>(part.size()), &got, nullptr))
            return RefuseLastError(error);
        if (got == 0)
            break;
        if (const NTSTATUS status = ::BCryptHashData(hash.get(), part.data(), got, 0); !BCRYPT_SUCCESS(status))
            return RefuseStatus(error, status);
    }

    unsigned char digest[kDigestSize];
    if (const NTSTATUS status = ::BCryptFinishHash(hash.get(), digest, sizeof digest, 0); !BCRYPT_SUCCESS(status))
        return RefuseStatus(error, status);
    return Hex(digest, sizeof digest);
}
