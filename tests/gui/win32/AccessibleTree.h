#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One element of a window's accessible tree as a screen reader reads it
// through MSAA (oleacc), which UI Automation bridges.
struct AccessibleNode {
    int depth = 0;
    std::string name;
    long role = 0;
    std::string roleText;  // the system's words for the role
    HWND window = nullptr; // the control the element belongs to
};

// Walks `window`'s tree from its client object (AccessibleObjectFromWindow,
// accChildCount, AccessibleChildren, get_accName, get_accRole), the window
// itself first. A child that is a control's window object stands for the
// control's client object, as screen readers present it.
std::vector<AccessibleNode> AccessibleTree(HWND window);

// The tree as lines of text, one element each, indented by depth.
std::string TreeText(const std::vector<AccessibleNode>& tree);

// The element of control `window` in the tree; none when it is missing.
const AccessibleNode* NodeOf(const std::vector<AccessibleNode>& tree, HWND window);
