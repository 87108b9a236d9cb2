#include "gui/win32/AccessibleName.h"

#include "gui/win32/ComPointer.h"
#include "host/WideText.h"

#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>

#include <new>

namespace {

constexpr UINT_PTR kSubclassId = 0x4A4B; // any number of ours, unique per control
constexpr const wchar_t* kNamedProperty = L"JtKzUpgrader.AccessibleName";

struct NamedControl {
    std::wstring name;
    bool annotated = false;
};

// The role a screen reader announces for the control's kind, where the
// system's own object reports none better.
LONG RoleOfKind(HWND control, LONG systemRole)
{
    wchar_t kind[32] = {};
    GetClassNameW(control, kind, static_cast<int>(std::size(kind)));
    if (lstrcmpiW(kind, L"ListBox") == 0 || lstrcmpiW(kind, WC_LISTVIEWW) == 0)
        return ROLE_SYSTEM_LIST;
    if (lstrcmpiW(kind, L"ComboBox") == 0)
        return ROLE_SYSTEM_COMBOBOX;
    return systemRole;
}

bool IsSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The system's object of the control with its name (and role) given: every
// other question goes to the system's object.
class NamedAccessible final : public IAccessible {
public:
    NamedAccessible(HWND control, ComPointer<IAccessible> system, const std::wstring& name)
        : m_control(control), m_system(std::move(system)), m_name(name)
    {
    }
    NamedAccessible(const NamedAccessible&) = delete;
    NamedAccessible& operator=(const NamedAccessible&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // Its children's enumeration and its window come from the system's.
        return m_system->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return m_system->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return m_system->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return m_system->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* wrong) override
    {
        return m_system->Invoke(id, iid, locale, flags, parameters, result, exception, wrong);
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (!IsSelf(child))
            return m_system->get_accName(child, name);
        if (!name)
            return E_POINTER;
        *name = SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        const HRESULT result = m_system->get_accRole(child, role);
        if (SUCCEEDED(result) && IsSelf(child) && role->vt == VT_I4)
            role->lVal = RoleOfKind(m_control, role->lVal);
        return result;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return m_system->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return m_system->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return m_system->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return m_system->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override
    {
        return m_system->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return m_system->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return m_system->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        return m_system->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override
    {
        return m_system->get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return m_system->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return m_system->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return m_system->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG how, VARIANT child) override { return m_system->accSelect(how, child); }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override
    {
        return m_system->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        return m_system->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override
    {
        return m_system->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return m_system->accDoDefaultAction(child); }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return m_system->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return m_system->put_accValue(child, value);
    }

private:
    ~NamedAccessible() = default;

    LONG m_references = 1;
    HWND m_control;
    ComPointer<IAccessible> m_system;
    std::wstring m_name;
};

LRESULT AnswerForControl(HWND control, WPARAM wParam, const NamedControl& named)
{
    ComPointer<IAccessible> system;
    if (FAILED(CreateStdAccessibleObject(control, OBJID_CLIENT, IID_IAccessible, system.out())))
        return 0;
    auto* object = new (std::nothrow) NamedAccessible(control, std::move(system), named.name);
    if (!object)
        return 0;
    const LRESULT answer = LresultFromObject(IID_IAccessible, wParam, object);
    object->Release(); // the answer holds its own reference
    return answer;
}

bool Annotate(HWND control, const std::wstring& name)
{
    ComPointer<IAccPropServices> services;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                services.out())))
        return false; // no COM on this thread, or no annotation at all
    return SUCCEEDED(services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                              const_cast<LPWSTR>(name.c_str())));
}

void ClearAnnotation(HWND control)
{
    ComPointer<IAccPropServices> services;
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                   services.out()))) {
        MSAAPROPID name = PROPID_ACC_NAME;
        services->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
    }
}

LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* named = reinterpret_cast<NamedControl*>(data);
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT && !named->annotated) {
        if (const LRESULT answer = AnswerForControl(control, wParam, *named))
            return answer;
    } else if (message == WM_NCDESTROY) {
        if (named->annotated)
            ClearAnnotation(control);
        RemoveWindowSubclass(control, ControlProc, kSubclassId);
        RemovePropW(control, kNamedProperty);
        delete named;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

} // namespace

void SetAccessibleName(HWND control, const std::string& name)
{
    if (!control)
        return;
    // A control named again keeps its one subclass and takes the new name.
    if (auto* named = static_cast<NamedControl*>(GetPropW(control, kNamedProperty))) {
        named->name = Wide(name);
        named->annotated = Annotate(control, named->name);
        return;
    }
    auto* named = new NamedControl{Wide(name), false};
    named->annotated = Annotate(control, named->name);
    if (!SetWindowSubclass(control, ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(named))) {
        delete named;
        return;
    }
    SetPropW(control, kNamedProperty, named);
}
