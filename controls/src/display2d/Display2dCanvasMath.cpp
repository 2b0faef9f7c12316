#include "display2d/Display2dCanvasMath.h"

#include <algorithm>
#include <cmath>

namespace vexal {

k32s EllipseLevel(double detail)
{
    if (!std::isfinite(detail))
        return detail > 0 ? 5 : 0;
    const double level = std::round(detail * 5.0); // half away from zero
    return static_cast<k32s>(std::clamp(level, 0.0, 5.0));
}

ImageClip ClipImage(const double projected[4], const k32s viewport[4], double imageWidth, double imageHeight,
    double pixelBytes)
{
    ImageClip clip;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(projected[i]))
            return clip;
    const double pw = projected[2], ph = projected[3];
    if (pw == 0 || ph == 0 || imageWidth <= 0 || imageHeight <= 0)
        return clip;
    const double sx = std::fabs(imageWidth / pw);
    const double sy = std::fabs(imageHeight / ph);

    const double x0 = std::min(projected[0], projected[0] + pw),
                 x1 = std::max(projected[0], projected[0] + pw);
    const double y0 = std::min(projected[1], projected[1] + ph),
                 y1 = std::max(projected[1], projected[1] + ph);
    const double left = viewport[0], right = static_cast<double>(viewport[0]) + viewport[2];
    const double bottom = viewport[1], top = static_cast<double>(viewport[1]) + viewport[3];

    // Source pixels cut at each screen edge.
    const double cutLeft = x0 < left ? (left - x0) * sx : 0;
    const double cutRight = x1 > right ? (x1 - right) * sx : 0;
    const double cutBottom = y0 < bottom ? (bottom - y0) * sy : 0;
    const double cutTop = y1 > top ? (y1 - top) * sy : 0;
    const double cl = std::max(x0, left), cr = std::min(x1, right);
    const double cb = std::max(y0, bottom), ct = std::min(y1, top);

    // Projection noise (50.00001) must not add a pixel.
    const double w = std::ceil(cr - cl - 1e-3), h = std::ceil(ct - cb - 1e-3);
    if (!(w > 0) || !(h > 0))
        return clip;
    const double scaleX = (imageWidth - cutLeft - cutRight) / (w + 0.00001);
    const double scaleY = (imageHeight - cutBottom - cutTop) / (h + 0.00001);
    if (scaleX < 0.00001 || scaleY < 0.00001)
        return clip;
    // In double, before any integer conversion: a product that wraps must not pass.
    if (w * h * pixelBytes > kDISPLAY2D_MAX_IMAGE_BYTES)
        return clip;

    clip.draw = true;
    clip.width = static_cast<k32s>(w);
    clip.height = static_cast<k32s>(h);
    clip.left = cl;
    clip.bottom = cb;
    clip.scaleX = scaleX;
    clip.scaleY = scaleY;
    // The source's first column lies at the far screen edge on a reversed axis.
    clip.shiftX = pw >= 0 ? cutLeft : cutRight;
    // Rows go upwards on screen as drawn, so an upright axis starts at the bottom edge.
    clip.shiftY = ph >= 0 ? cutBottom : cutTop;
    if (pw < 0 && ph < 0)
        clip.mirror = kMIRROR_BOTH;
    else if (pw < 0)
        clip.mirror = kMIRROR_COLUMNS;
    else if (ph < 0)
        clip.mirror = kMIRROR_ROWS;
    return clip;
}

} // namespace vexal
