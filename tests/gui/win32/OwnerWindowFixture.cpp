/*
 * Makes a real, visible and active top-level window for tests that need an owner, destroys it with
 * the fixture, and works out a window's centre from its screen rectangle.
 */
#include "OwnerWindowFixture.h"

OwnerWindowFixture::OwnerWindowFixture(const char* title)
{
    m_window = CreateWindowExA(0, "Static", title, WS_OVERLAPPEDWINDOW, 120, 90, 640, 420, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    SetActiveWindow(m_window);
}

OwnerWindowFixture::~OwnerWindowFixture()
{
    if (m_window)
        DestroyWindow(m_window);
}

POINT CentreOf(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
