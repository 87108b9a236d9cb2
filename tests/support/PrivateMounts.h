#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

// Empty when this process may mount: root, /dev/fuse, and a private copy of
// the mount namespace that nothing propagates out of. The mounts a test makes
// there are seen by this process and its children alone, and end with them.
// Call it from the test's main thread: /proc/self/mounts shows that thread's
// namespace, and the threads and children started later inherit it.
inline std::string EnterPrivateMounts()
{
    static const std::string problem = []() -> std::string {
        if (geteuid() != 0)
            return "mounting needs root";
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return "/dev/fuse is missing";
        if (::unshare(CLONE_NEWNS) != 0)
            return "no mount namespace of our own here";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "the mounts cannot be made private";
        return {};
    }();
    return problem;
}
