// The processing application "Halvo" that the client's pipe engine runs: its description, the
// handlers shared by several modes, and the Video and Calibration handlers. Free and Capture have
// headers of their own.
#ifndef TAVINAPP_HALVOAPP_H
#define TAVINAPP_HALVOAPP_H

#include <corra/corra.h>

// Ids of the results that the modes read.
constexpr k64s kRESULT_ID_VIDEO = 0;
constexpr k64s kRESULT_ID_FREE = 1;
constexpr k64s kRESULT_ID_CALIBRATION = 3;

// Visualizer types of the declared displays (kVISUALIZER_TEXT_VIEW, kVISUALIZER_DISPLAY_2D).
constexpr k32s kHALVO_DISPLAY_TEXT_VIEW = 4;
constexpr k32s kHALVO_DISPLAY_2D = 5;

constexpr k32u kHALVO_VERSION_MAJOR = 5;
constexpr k32u kHALVO_VERSION_MINOR = 7;

// Makes "Halvo" 5.7 with the modes Dummy, Video, Free, Calibration and Capture, in this order.
// The caller owns the application.
kStatus DescribePipeApp(kPipeApp* app);
kStatus CreateVideoMode(kPipeMode* mode);
kStatus CreateFreeMode(kPipeMode* mode);
kStatus CreateCalibrationMode(kPipeMode* mode);
kStatus CreateCaptureMode(kPipeMode* mode);

// Pause and resume of every mode: nothing to do.
kStatus ModePauseResume(void* context);
// Context of the modes without state (Video, Calibration).
kStatus DefaultModeStart(void** context, kPipeEngine engine);
kStatus DefaultModeStop(void* context);

// 1 when `object` is a kResult whose id is `id`, else 0.
int IsResultOfId(kObject object, int id);
// The one object of an input list, or null when the list does not hold exactly one object.
kObject SingleInput(kArrayList inputs);

// Video: one kImage "Image <camera>" and the "Attributes" text per result of id 0 from camera 0 or 1.
kStatus VideoProcess(void* context, kPipeEngine engine, void* reserved, kArrayList inputs);
// Calibration: the line states of every device of a result of id 3 as the "Attributes" text.
kStatus CalibrationProcess(void* context, kPipeEngine engine, void* reserved, kArrayList inputs);

#endif
