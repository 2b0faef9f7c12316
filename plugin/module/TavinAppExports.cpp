// The plug-in's exports, resolved by name by the client's loader.
#include "HalvoApp.h"

#define TAVINAPP_EXPORT extern "C" __attribute__((visibility("default")))

// Describes the processing application "Halvo"; the caller owns it afterwards.
TAVINAPP_EXPORT kStatus TavinAppDescribePipeApp(kPipeApp* app)
{
    return DescribePipeApp(app);
}
