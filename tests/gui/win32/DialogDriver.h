#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Plays the user of a modal dialog from inside its modal loop: once this
// thread shows a dialog, the steps run one per timer tick (each after what
// the previous one posted has been handled), with the dialog's handle. A
// dialog still open well after the last step is cancelled and reported, so a
// failing test ends instead of hanging.
class DialogDriver {
public:
    using Step = std::function<void(HWND dialog)>;

    explicit DialogDriver(std::vector<Step> steps);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // How many steps ran; the dialog the first one saw.
    std::size_t StepsRun() const { return m_next; }
    HWND Dialog() const { return m_dialog; }
    bool LeftOpen() const { return m_leftOpen; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD);
    void Tick();

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    int m_idleTicks = 0;
    HWND m_dialog = nullptr;
    bool m_leftOpen = false;
    UINT_PTR m_timer = 0;
};

// What a user does, posted as the system would post it.
void Click(HWND dialog, int id);                     // the button's BN_CLICKED, as a mouse click sends it
void PressKey(HWND dialog, WORD key);                // a key down and up at the focused control
void SelectItem(HWND dialog, int comboId, int item); // a choice in a drop-down list

// The window's text as UTF-8.
std::string TextOf(HWND window);
std::string ClassOf(HWND window);

// The children of a dialog in creation (= template) order.
std::vector<HWND> Children(HWND dialog);

// The combo box's items in order, as UTF-8.
std::vector<std::string> ComboItems(HWND combo);

// The file name field of an open dialog; none when it has none.
HWND FileNameField(HWND dialog);

// Types `name` into an open dialog's file name field, through the wide call
// so that a name of any script arrives whole, and presses OK. A dialog
// without the field fails the test and is cancelled.
void EnterFileName(HWND dialog, const std::wstring& name);
