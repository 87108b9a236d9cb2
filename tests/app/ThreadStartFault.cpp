/*
 * Stands in for pthread_create so that a test can make a set number of its own thread starts fail.
 * Every start asks TakeFailure, which either uses up one armed failure or lets the call go on to
 * the real function.
 */
#include "ThreadStartFault.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<int> g_failures{0};
std::atomic<pthread_t> g_armedBy{};

using Create = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

Create* RealCreate()
{
    // With a sanitizer the next one is its interceptor, which must still see
    // every thread that does start.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym returns an untyped address
    static auto* const real = reinterpret_cast<Create*>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (!real)
        std::abort();
    return real;
}

bool TakeFailure()
{
    if (g_failures.load(std::memory_order_acquire) <= 0 ||
        !pthread_equal(g_armedBy.load(std::memory_order_acquire), pthread_self()))
        return false;
    int left = g_failures.load(std::memory_order_acquire);
    // Takes exactly one failure, or none if the count reaches 0 meanwhile, so it never drops below
    // 0.
    while (left > 0 && !g_failures.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) {
    }
    return left > 0;
}

} // namespace

void FailNextThreadStarts(int count)
{
    // Stored before the count, so a start that sees the new count also sees who armed it.
    g_armedBy.store(pthread_self(), std::memory_order_release);
    g_failures.store(count, std::memory_order_release);
}

int DisarmThreadStartFailures()
{
    return g_failures.exchange(0, std::memory_order_acq_rel);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) noexcept
{
    if (TakeFailure())
        return EAGAIN;
    return RealCreate()(thread, attr, start, arg);
}
