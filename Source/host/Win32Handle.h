#pragma once

#include <windows.h>

#include <setupapi.h>

#include <utility>

// One owner for every kind of Win32 handle: closed exactly once by its
// kind's closer, moved but never copied. A kind says which values hold
// nothing (some calls fail with null, others with INVALID_HANDLE_VALUE).
template <typename Kind> class UniqueWin32Handle {
public:
    using Handle = typename Kind::Handle;

    UniqueWin32Handle() = default;
    explicit UniqueWin32Handle(Handle handle) : m_handle(handle) {}
    UniqueWin32Handle(UniqueWin32Handle&& other) noexcept : m_handle(other.release()) {}
    UniqueWin32Handle& operator=(UniqueWin32Handle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueWin32Handle(const UniqueWin32Handle&) = delete;
    UniqueWin32Handle& operator=(const UniqueWin32Handle&) = delete;
    ~UniqueWin32Handle() { reset(); }

    Handle get() const { return m_handle; }
    bool valid() const { return Kind::Valid(m_handle); }

    void reset(Handle handle = Kind::Empty())
    {
        if (valid())
            Kind::Close(m_handle);
        m_handle = handle;
    }

    Handle release() { return std::exchange(m_handle, Kind::Empty()); }

    // For calls that hand a new handle back through a pointer; whatever was
    // held is closed first.
    Handle* out()
    {
        reset();
        return &m_handle;
    }

private:
    Handle m_handle = Kind::Empty();
};

struct KernelHandleKind {
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) { ::CloseHandle(handle); }
};

struct DeviceListKind {
    using Handle = HDEVINFO;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static bool Valid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) { ::SetupDiDestroyDeviceInfoList(handle); }
};

struct RegistryKeyKind {
    using Handle = HKEY;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { ::RegCloseKey(handle); }
};

// Blocks the system allocated for the caller (FormatMessage's text,
// CommandLineToArgvW's arguments).
struct LocalMemoryKind {
    using Handle = HLOCAL;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { ::LocalFree(handle); }
};

// Windows this thread made, destroyed with their children.
struct WindowKind {
    using Handle = HWND;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle handle) { return handle != nullptr; }
    static void Close(Handle handle) { ::DestroyWindow(handle); }
};

// Files, pipes, processes, threads, events and devices.
using UniqueHandle = UniqueWin32Handle<KernelHandleKind>;
// SetupAPI's device information lists.
using UniqueDeviceList = UniqueWin32Handle<DeviceListKind>;
using UniqueRegistryKey = UniqueWin32Handle<RegistryKeyKind>;
using UniqueLocalMemory = UniqueWin32Handle<LocalMemoryKind>;
using UniqueWindow = UniqueWin32Handle<WindowKind>;
