// Splits the rows of an image into bands over the cores, where the work is big enough to pay.
#ifndef CORRA_SRC_PARALLEL_ROWS_H
#define CORRA_SRC_PARALLEL_ROWS_H

#include <corra/types.h>

namespace corra {

using RowBandFx = void (*)(void* context, kSize y0, kSize y1);

// Calls fx(context, y0, y1) over [0, rows) in bands of at least `minPixels` (rows * width) each, on a
// pool of worker threads kept for the life of the process plus the calling thread. Returns when every
// band is done. While another caller uses the pool, this one does all its rows itself.
void parallelRowBands(kSize rows, kSize width, kSize minPixels, RowBandFx fx, void* context);

template <class Fn> void parallelRows(kSize rows, kSize width, kSize minPixels, Fn&& fn)
{
    parallelRowBands(
        rows, width, minPixels,
        [](void* context, kSize y0, kSize y1) { (*static_cast<Fn*>(context))(y0, y1); }, &fn);
}

} // namespace corra

#endif
