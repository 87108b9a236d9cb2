#include "res/ReadingOrder.h"

#include <algorithm>
#include <numeric>

namespace {

// Two controls share a line when they overlap by half the taller one's
// height at least: a small text set a little lower than the button beside it
// reads with it, while a frame around a column of labels, which spans each
// of them, is read before them and its labels line by line.
bool OnOneLine(const DialogRect& a, const DialogRect& b)
{
    const int overlap = std::min(a.y + a.cy, b.y + b.cy) - std::max(a.y, b.y);
    return overlap > 0 && 2 * overlap >= std::max(a.cy, b.cy);
}

} // namespace

std::vector<std::size_t> ReadingOrder(const DialogTemplate& t)
{
    const std::vector<ControlTemplate>& controls = t.controls;
    std::vector<std::size_t> byTop(controls.size());
    std::iota(byTop.begin(), byTop.end(), std::size_t{0});
    std::stable_sort(byTop.begin(), byTop.end(), [&](std::size_t a, std::size_t b) {
        const DialogRect& ra = controls[a].rect;
        const DialogRect& rb = controls[b].rect;
        return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
    });

    // Each line is led by the highest control not yet read; the overlap is
    // judged against that leader alone, so a line never drifts downwards.
    std::vector<std::size_t> order;
    std::vector<bool> taken(controls.size(), false);
    for (std::size_t leader : byTop) {
        if (taken[leader])
            continue;
        std::vector<std::size_t> line;
        for (std::size_t i : byTop) {
            if (!taken[i] && (i == leader || OnOneLine(controls[leader].rect, controls[i].rect))) {
                line.push_back(i);
                taken[i] = true;
            }
        }
        std::stable_sort(line.begin(), line.end(),
                         [&](std::size_t a, std::size_t b) { return controls[a].rect.x < controls[b].rect.x; });
        order.insert(order.end(), line.begin(), line.end());
    }
    return order;
}

std::vector<int> TabStops(const DialogTemplate& t)
{
    std::vector<int> ids;
    for (std::size_t i : ReadingOrder(t)) {
        if (t.controls[i].style & kStyleTabStop)
            ids.push_back(t.controls[i].id);
    }
    return ids;
}
