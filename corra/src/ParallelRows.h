// Splits the rows of an image into bands over the cores, where the work is big enough to pay.
#ifndef CORRA_SRC_PARALLEL_ROWS_H
#define CORRA_SRC_PARALLEL_ROWS_H

#include <corra/threads.h>

namespace corra {

// kParallel_RowBands with a callable.
template <class Fn> void parallelRows(kSize rows, kSize width, kSize minPixels, Fn&& fn)
{
    kParallel_RowBands(
        rows, width, minPixels,
        [](void* context, kSize y0, kSize y1) { (*static_cast<Fn*>(context))(y0, y1); }, &fn);
}

} // namespace corra

#endif
