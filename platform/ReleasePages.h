#pragma once
// Gives the memory of a range of a large buffer back to the system while the
// buffer lives on: the whole pages inside the range read as zeros afterwards
// and are made again when written. Exports use it on the rows of pictures no
// later tile or band reads, so a picture and its print never hold their full
// size at once.

#include <cstddef>

namespace pages {

void release(void *begin, std::size_t bytes);

// Sets the range to zero by giving its whole pages back and clearing the
// bytes beside them: a page nobody writes afterwards is never made again.
// Answers false, the range left as it was, where the pages cannot be given
// back.
bool zero(void *begin, std::size_t bytes);

// Gives the memory the allocator keeps after frees back to the system. The
// scene steps make and drop planes of tens of megabytes on many threads; the
// allocator keeps them in its arenas (its threshold for mapping a block of
// its own rises with the largest block freed), and an export then carried
// hundreds of megabytes of dead planes into the render after them.
void giveBackFreed();

} // namespace pages
