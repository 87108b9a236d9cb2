/*
 * Joins the holders into one text in the order given; an empty list gives an empty text.
 */
#include "device/PortHolders.h"

std::string DescribeHolders(const std::vector<PortHolder>& holders)
{
    std::string text;
    for (const PortHolder& h : holders) {
        if (!text.empty())
            text += ", ";
        const std::string pid = "pid " + std::to_string(h.pid);
        text += h.name.empty() ? pid : h.name + " (" + pid + ")";
    }
    return text;
}
