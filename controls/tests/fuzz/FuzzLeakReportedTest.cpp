// The views' fuzz targets' start-up (controls/fuzz/FuzzObjects.h, with whatever it compiles in to
// keep Qt's fontconfig patterns out of leak checks) still lets the leak check see fontconfig: a
// pattern this project's code creates, or is given by FcFontMatch, and never destroys is reported,
// after the application is up and has drawn text. CTest passes each case only when LeakSanitizer
// names FcPatternCreate. A suppression naming fontconfig's library would hide both: every stack of
// a fontconfig allocation passes through it.
#include "../../fuzz/FuzzObjects.h"

#include <QImage>
#include <QPainter>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace {

void drawText()
{
    fuzz::StartOffscreenApplication();
    QImage image(64, 16, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.drawText(QPointF(2, 12), QStringLiteral("text"));
}

FcPattern* familyPattern(const char* family)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    return pattern;
}

} // namespace

TEST(FuzzLeakCheck, AFontconfigPatternLeftUndestroyedIsReported)
{
    drawText();
    FcPattern* leaked = familyPattern("leaked on purpose");
    ASSERT_NE(leaked, nullptr);
    leaked = nullptr; // the only reference is gone
}

TEST(FuzzLeakCheck, AMatchLeftUndestroyedIsReported)
{
    drawText();
    FcConfig* config = FcInitLoadConfigAndFonts();
    ASSERT_NE(config, nullptr);
    FcPattern* request = familyPattern("sans-serif");
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcPattern* leaked = FcFontMatch(config, request, &result);
    FcPatternDestroy(request);
    FcConfigDestroy(config);
    ASSERT_NE(leaked, nullptr);
    leaked = nullptr; // the only reference is gone
}
