#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The file system calls of this process on files under one folder, recorded
// by wrappers that this test executable defines in place of the C library's
// (the core is a static library linked into it, so its calls reach them),
// each forwarding to the function it replaces.
//
// Each call is one event, "CALL PATH" with PATH relative to the folder ("."
// for the folder itself): "create", "open", "read", "write", "close", "fsync",
// "fdatasync", "unlink", "drop-cache" (POSIX_FADV_DONTNEED of the whole file),
// "fadvise" (any other advice), "kept" (an unlink that the fault below kept).
using Trace = std::vector<std::string>;

// Records from now on, until the scope ends; one scope at a time.
class TraceScope {
public:
    explicit TraceScope(const std::filesystem::path& folder);
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
    ~TraceScope();

    // What was recorded so far, in call order.
    Trace Events() const;

    // A drive that acknowledges a deletion and keeps the file: from now on an
    // unlink of an entry of this name under the folder reports success and
    // removes nothing.
    void KeepOnUnlink(const std::string& name);
};
