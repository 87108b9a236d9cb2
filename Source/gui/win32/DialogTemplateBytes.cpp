#include "gui/win32/DialogTemplateBytes.h"

#include "host/WideText.h"
#include "res/ReadingOrder.h"

#include <commctrl.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace {

// The predefined window classes a template names by ordinal.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kListBoxAtom = 0x0083;
constexpr WORD kComboBoxAtom = 0x0085;

class TemplateWriter {
public:
    void Word(WORD w) { words_.push_back(w); }

    void Dword(DWORD d)
    {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }

    void Short(int v)
    {
        if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
            throw std::out_of_range("dialog template coordinate out of range");
        Word(static_cast<WORD>(static_cast<int16_t>(v)));
    }

    void String(std::string_view utf8)
    {
        for (wchar_t c : Wide(utf8))
            Word(static_cast<WORD>(c));
        Word(0);
    }

    // Every control's entry starts on a DWORD boundary.
    void AlignDword()
    {
        if (words_.size() % 2 != 0)
            Word(0);
    }

    std::vector<WORD> Take() { return std::move(words_); }

private:
    std::vector<WORD> words_;
};

// The common controls' table is no predefined class: it is named.
constexpr std::string_view kListViewClass = "SysListView32";

WORD ClassAtom(ControlClass cls)
{
    switch (cls) {
    case ControlClass::Button:
    case ControlClass::GroupBox:
        return kButtonAtom;
    case ControlClass::ListBox:
        return kListBoxAtom;
    case ControlClass::ComboBox:
        return kComboBoxAtom;
    case ControlClass::Static:
    case ControlClass::DeviceList:
        break;
    }
    return kStaticAtom;
}

DWORD ClassStyle(const ControlTemplate& c)
{
    switch (c.cls) {
    case ControlClass::Button:
        return c.style & kStyleDefaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    case ControlClass::GroupBox:
        return BS_GROUPBOX;
    case ControlClass::ListBox:
        // The log is as tall as the template says, not rounded to whole lines.
        return LBS_NOINTEGRALHEIGHT | (c.style & kStyleNotify ? LBS_NOTIFY : 0);
    case ControlClass::ComboBox:
        return CBS_DROPDOWNLIST;
    case ControlClass::DeviceList:
        return LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
    case ControlClass::Static:
        break;
    }
    // Labels show their text as it is, like the Qt labels' plain text: an
    // ampersand in a file's version is no mnemonic.
    return (c.style & kStyleRightAligned ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX;
}

} // namespace

DWORD ControlStyle(const ControlTemplate& c)
{
    DWORD style = WS_CHILD | WS_VISIBLE | ClassStyle(c);
    if (c.style & kStyleDisabled)
        style |= WS_DISABLED;
    if (c.style & kStyleTabStop)
        style |= WS_TABSTOP;
    if (c.style & kStyleGroup)
        style |= WS_GROUP;
    if (c.style & kStyleBorder)
        style |= WS_BORDER;
    if (c.style & kStyleVScroll)
        style |= WS_VSCROLL;
    return style;
}

DWORD DialogStyle(const DialogTemplate& data, bool modeless)
{
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS | DS_CENTER;
    if (!modeless)
        style |= DS_MODALFRAME;
    else if (data.minimizeBox)
        style |= WS_MINIMIZEBOX;
    return style;
}

std::vector<WORD> MakeDialogTemplate(const DialogTemplate& data, bool modeless)
{
    if (data.controls.size() > std::numeric_limits<WORD>::max())
        throw std::out_of_range("too many controls for a dialog template");

    TemplateWriter w;
    w.Word(1);      // dlgVer
    w.Word(0xFFFF); // signature of the extended template
    w.Dword(0);     // helpID
    w.Dword(0);     // exStyle
    w.Dword(DialogStyle(data, modeless));
    w.Word(static_cast<WORD>(data.controls.size()));
    w.Short(0);
    w.Short(0);
    w.Short(data.cx);
    w.Short(data.cy);
    w.Word(0); // no menu
    w.Word(0); // the predefined dialog class
    w.String(data.caption);
    w.Word(static_cast<WORD>(data.pointSize));
    w.Word(FW_NORMAL);
    w.Word(MAKEWORD(FALSE, DEFAULT_CHARSET)); // italic, charset
    w.String(data.fontFace);

    // The dialog manager tabs in the order the controls are created.
    for (std::size_t i : ReadingOrder(data)) {
        const ControlTemplate& c = data.controls[i];
        w.AlignDword();
        w.Dword(0); // helpID
        w.Dword(0); // exStyle
        w.Dword(ControlStyle(c));
        w.Short(c.rect.x);
        w.Short(c.rect.y);
        w.Short(c.rect.cx);
        w.Short(c.rect.cy);
        w.Dword(static_cast<DWORD>(c.id)); // kNoControlId is the usual 0xFFFFFFFF
        if (c.cls == ControlClass::DeviceList) {
            w.String(kListViewClass);
            w.String(""); // its columns are made by the window that shows it
        } else {
            w.Word(0xFFFF);
            w.Word(ClassAtom(c.cls));
            w.String(c.caption);
        }
        w.Word(0); // no creation data
    }
    return w.Take();
}
