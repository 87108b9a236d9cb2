/*
 * Reads a window's accessible tree depth first into one flat vector, each parent before its
 * children, with depth alone recording the nesting. AccessibleTree fetches the window's client
 * object and hands it to Walk, which appends what Describe reads and recurses into children that
 * are objects themselves. TreeText and NodeOf work on the finished vector; NodeOf's result points
 * into it, so it lasts only as long as that vector is unchanged.
 */
#include "AccessibleTree.h"

#include "gui/win32/ComPointer.h"
#include "host/WideText.h"

#include <oleacc.h>

namespace {

VARIANT Self()
{
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

AccessibleNode Describe(IAccessible& object, VARIANT child, int depth)
{
    AccessibleNode node;
    node.depth = depth;
    BSTR name = nullptr;
    if (object.get_accName(child, &name) == S_OK && name)
        node.name = Utf8(name);
    SysFreeString(name);
    VARIANT role{};
    // A role may also come as a string; node.role then stays 0 and VariantClear frees the string.
    if (SUCCEEDED(object.get_accRole(child, &role)) && role.vt == VT_I4)
        node.role = role.lVal;
    VariantClear(&role);
    wchar_t words[128] = {};
    GetRoleTextW(static_cast<DWORD>(node.role), words, static_cast<UINT>(std::size(words)));
    node.roleText = Utf8(words);
    WindowFromAccessibleObject(&object, &node.window);
    return node;
}

void Walk(IAccessible& object, int depth, std::vector<AccessibleNode>& tree)
{
    tree.push_back(Describe(object, Self(), depth));
    const HWND parent = tree.back().window;
    LONG count = 0;
    // Elements at depth 5 are still recorded, but their children are not read.
    if (FAILED(object.get_accChildCount(&count)) || count <= 0 || depth > 4)
        return;
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    LONG got = 0;
    if (FAILED(AccessibleChildren(&object, 0, count, children.data(), &got)))
        return;
    for (LONG i = 0; i < got; ++i) {
        VARIANT& child = children[static_cast<std::size_t>(i)];
        if (child.vt == VT_DISPATCH && child.pdispVal) {
            ComPointer<IAccessible> element;
            child.pdispVal->QueryInterface(IID_IAccessible, element.out());
            if (element) {
                HWND control = nullptr;
                // An element inside the parent's own window reports the parent's handle; taking
                // the client object for it would walk the parent again.
                WindowFromAccessibleObject(element.get(), &control);
                ComPointer<IAccessible> client;
                // A control's window object holds its frame (Wine's tells
                // nothing else); what the user meets is its client object.
                if (control && control != parent)
                    AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                               client.out());
                Walk(client ? *client : *element, depth + 1, tree);
            }
        } else if (child.vt == VT_I4) {
            // A simple element has no object of its own, so the parent answers for it by child id.
            tree.push_back(Describe(object, child, depth + 1));
        }
        VariantClear(&child);
    }
}

} // namespace

std::vector<AccessibleNode> AccessibleTree(HWND window)
{
    std::vector<AccessibleNode> tree;
    ComPointer<IAccessible> root;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, root.out())) ||
        !root)
        return tree;
    Walk(*root, 0, tree);
    return tree;
}

std::string TreeText(const std::vector<AccessibleNode>& tree)
{
    std::string text;
    for (const AccessibleNode& node : tree)
        text += std::string(static_cast<std::size_t>(node.depth) * 2, ' ') + '"' + node.name + "\" [" + node.roleText +
                "]\n";
    return text;
}

const AccessibleNode* NodeOf(const std::vector<AccessibleNode>& tree, HWND window)
{
    // The first match wins: a control precedes its inner parts, which can share its handle.
    for (const AccessibleNode& node : tree)
        if (node.depth > 0 && node.window == window)
            return &node;
    return nullptr;
}
