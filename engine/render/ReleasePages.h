#pragma once
// Gives the memory of a range of a large buffer back to the system while the
// buffer lives on: the whole pages inside the range read as zeros afterwards
// and are made again when written. The export uses it on its print (zeros
// already) and on the rows of its picture that no tile reads any more, so the
// two never hold their full size at once.

#include <cstddef>

namespace exportmemory {

void releasePages(void *begin, std::size_t bytes);

} // namespace exportmemory
