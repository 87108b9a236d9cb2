// A stand-in for uiautomationcore.dll, loaded in place of Wine's (whose
// UiaRaiseNotificationEvent is missing): it writes each notification raised
// as a line to the file named by JTKZ_UIA_RECORD, "LOG-ID<TAB>PROCESSING<TAB>
// TEXT<TAB>ACTIVITY", LOG-ID being the control's number, so that a test
// reads what a screen reader would have been told.
#include <windows.h>

#include <ole2.h>
#include <uiautomationcore.h>

#include <cstdio>
#include <string>

namespace {

// A host provider that knows only its window.
class WindowProvider final : public IRawElementProviderSimple {
public:
    explicit WindowProvider(HWND window) : m_window(window) {}
    HWND Window() const { return m_window; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple**) override { return E_NOTIMPL; }

private:
    LONG m_references = 1;
    HWND m_window;
};

std::string Utf8(const wchar_t* text)
{
    if (!text)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    UiaHostProviderFromHwnd(HWND window, IRawElementProviderSimple** provider)
{
    if (!provider)
        return E_INVALIDARG;
    *provider = new WindowProvider(window);
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    UiaRaiseNotificationEvent(IRawElementProviderSimple* provider, int kind, int processing, BSTR text, BSTR activity)
{
    wchar_t path[MAX_PATH] = {};
    if (!provider || !GetEnvironmentVariableW(L"JTKZ_UIA_RECORD", path, MAX_PATH))
        return E_INVALIDARG;
    FILE* file = _wfopen(path, L"ab");
    if (!file)
        return E_FAIL;
    const HWND window = static_cast<WindowProvider*>(provider)->Window();
    std::fprintf(file, "%d\t%d\t%d\t%s\t%s\n", GetDlgCtrlID(window), kind, processing, Utf8(text).c_str(),
                 Utf8(activity).c_str());
    std::fclose(file);
    return S_OK;
}
