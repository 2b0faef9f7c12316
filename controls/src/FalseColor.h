/*
 * False colour for images whose pixels are not bytes: each value is placed between the image's
 * smallest and largest non-null value and shown on the ramp black, blue, cyan, green, yellow,
 * red, magenta, white. Null values (and NaN and infinities) are shown black and take no part in
 * finding the range.
 */
#ifndef VEXAL_FALSECOLOR_H
#define VEXAL_FALSECOLOR_H

#include <corra/types.h>
#include <vexal/VexalExport.h>

namespace vexal {

/** The ramp's colour (blue, green, red bytes as 0x00RRGGBB) for a ramp position 0..1792. */
VEXAL_API k32u FalseColorRamp(int g);

/** Maps `source` (pixel types 146-155) into `target` (four-byte pixels, same size); kERROR for
 * any other pixel type, kERROR_PARAMETER for a target of another size. */
VEXAL_API kStatus FalseColorMap(kImage source, kImage target);

} // namespace vexal

#endif
