// The views' fuzz targets' start-up (controls/fuzz/FuzzObjects.h) keeps the leak check free of the
// fontconfig patterns Qt keeps (its configuration, its fallback fonts' matches), which live until exit
// as in the fuzzers: text that needs fallback fonts, drawn after the start-up, leaves nothing that the
// check at this program's exit reports, with no suppression of fontconfig.
#include "../../fuzz/FuzzObjects.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

TEST(FuzzStartUp, TextDrawnAfterTheStartUpLeavesNoLeakOfQtsFontPatterns)
{
    fuzz::StartOffscreenApplication();
    QImage image(200, 16, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.drawText(QPointF(2, 12), QString::fromUtf8("text \u6f22\u5b57 \u0e01 \u2603 \U0001F600"));
    EXPECT_TRUE(painter.end());
}
