#pragma once

#include "res/DialogTemplate.h"

#include <cstddef>
#include <vector>

// The indices of a template's controls in the order a reader meets them:
// line by line from the top, each line from the left. Both builders give
// Tab this order, so it never depends on where a control sits in the table.
std::vector<std::size_t> ReadingOrder(const DialogTemplate& t);

// The control numbers that Tab visits from the first, in reading order:
// those with a tab stop, enabled or not.
std::vector<int> TabStops(const DialogTemplate& t);
