#include "gui/win32/UiaNotification.h"

#include "gui/win32/ComPointer.h"
#include "host/WideText.h"

#include <oleauto.h>
#include <uiautomationcore.h>

#include <memory>

namespace {

// UIAutomationCore.h's NotificationKind and NotificationProcessing, which
// this compiler's headers do not carry yet.
constexpr int kNotificationKindItemAdded = 0;
constexpr int kNotificationProcessingImportantAll = 0;
constexpr int kNotificationProcessingAll = 2;

using RaiseNotification = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int, BSTR, BSTR);
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);

struct UiaCalls {
    RaiseNotification raise = nullptr;
    HostProviderFromHwnd hostProvider = nullptr;
};

// Looked up at run time: a program that imported the notification would not
// start on Windows before 10 1709. Only System32 is searched, so that a
// uiautomationcore.dll planted beside the program (a download folder) is
// never loaded. The library stays loaded for the process.
const UiaCalls& Calls()
{
    static const UiaCalls calls = [] {
        UiaCalls found;
        if (HMODULE library = LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            found.raise = reinterpret_cast<RaiseNotification>(
                reinterpret_cast<void*>(GetProcAddress(library, "UiaRaiseNotificationEvent")));
            found.hostProvider = reinterpret_cast<HostProviderFromHwnd>(
                reinterpret_cast<void*>(GetProcAddress(library, "UiaHostProviderFromHwnd")));
        }
        return found;
    }();
    return calls;
}

struct FreeBstr {
    void operator()(BSTR text) const { SysFreeString(text); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, FreeBstr>;

UniqueBstr Bstr(const std::wstring& text)
{
    return UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

} // namespace

bool RaiseUiaNotification(HWND control, const std::string& text, bool important)
{
    const UiaCalls& calls = Calls();
    if (!calls.raise || !calls.hostProvider || !control)
        return false;
    ComPointer<IRawElementProviderSimple> provider;
    if (FAILED(calls.hostProvider(control, provider.put())) || !provider)
        return false;
    const UniqueBstr words = Bstr(Wide(text));
    // A screen reader may tell the kinds of line apart by their activity.
    const UniqueBstr activity = Bstr(important ? L"JtKzUpgrader.Act" : L"JtKzUpgrader.Step");
    if (!words || !activity)
        return false;
    return SUCCEEDED(calls.raise(provider.get(), kNotificationKindItemAdded,
                                 important ? kNotificationProcessingImportantAll : kNotificationProcessingAll,
                                 words.get(), activity.get()));
}
