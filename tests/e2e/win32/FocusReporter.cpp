#include "FocusReporter.h"

#include "host/WideText.h"

namespace {

// One reporter at a time: a thread's hook procedure carries no context.
FocusReporter::Print* g_print = nullptr;

std::string TextOf(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return Utf8(text);
}

std::string ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Utf8(name);
}

} // namespace

FocusReporter::FocusReporter(Print print) : m_print(std::move(print))
{
    g_print = &m_print;
    // The hook runs as the focus is set, before keys already queued are
    // read: a key sent after the line reaches the window it names.
    m_hook = SetWindowsHookExW(WH_CBT, &FocusReporter::OnHook, nullptr, GetCurrentThreadId());
}

FocusReporter::~FocusReporter()
{
    if (m_hook)
        UnhookWindowsHookEx(m_hook);
    g_print = nullptr;
}

LRESULT CALLBACK FocusReporter::OnHook(int code, WPARAM wParam, LPARAM lParam)
{
    const HWND focused = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_SETFOCUS && focused && g_print)
        (*g_print)("[focus] " + TextOf(GetAncestor(focused, GA_ROOT)) + " | " + ClassOf(focused) + " | " +
                   TextOf(focused));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
