// Greyed copies of icons: each pixel, drawn over white, becomes the light grey
// (R + G + B + 768) / 6, between 128 and 255; the transparency is kept.
#ifndef TAVIN_COMMON_GREYIMAGE_H
#define TAVIN_COMMON_GREYIMAGE_H

#include <QImage>

QImage GreyImage(const QImage& source);

#endif
