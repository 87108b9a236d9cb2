// A uiautomationcore.dll planted beside the program, as one that came with a
// download would sit in its folder: the program must never load it. Each
// call it takes writes "planted" to the file named by JTKZ_UIA_RECORD, so a
// test that reads that file sees at once that it was taken.
#include <windows.h>

#include <ole2.h>
#include <uiautomationcore.h>

#include <cstdio>

namespace {

void Confess()
{
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"JTKZ_UIA_RECORD", path, MAX_PATH))
        return;
    if (FILE* file = _wfopen(path, L"ab")) {
        std::fputs("planted\n", file);
        std::fclose(file);
    }
}

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI UiaHostProviderFromHwnd(HWND, IRawElementProviderSimple** provider)
{
    Confess();
    if (provider)
        *provider = nullptr;
    return E_FAIL;
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    UiaRaiseNotificationEvent(IRawElementProviderSimple*, int, int, BSTR, BSTR)
{
    Confess();
    return E_FAIL;
}
