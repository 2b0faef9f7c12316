/*
 * Makes the grey copy pixel by pixel on a converted image, leaving the source unchanged; a null
 * image gives a null image.
 */
#include "GreyImage.h"

QImage GreyImage(const QImage& source)
{
    if (source.isNull())
        return {};
    // Four bytes a pixel with colours not premultiplied by alpha, which the QRgb access and the
    // compositing below rely on.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            // Composite over white, as the icon drawn onto a white bitmap.
            auto overWhite = [alpha](int channel) { return (channel * alpha + 255 * (255 - alpha)) / 255; };
            const int sum = overWhite(qRed(pixel)) + overWhite(qGreen(pixel)) + overWhite(qBlue(pixel));
            // A fully transparent pixel counts as white: (765 + 768) / 6 = 255.
            const int grey = (sum + 768) / 6;
            line[x] = qRgba(grey, grey, grey, alpha);
        }
    }
    return image;
}
