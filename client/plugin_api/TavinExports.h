// The three exports of the plug-in module, resolved by name with dlsym.
#ifndef TAVIN_PLUGIN_API_TAVINEXPORTS_H
#define TAVIN_PLUGIN_API_TAVINEXPORTS_H

#include <corra/types.h>

class TavinNode;
class TavinPage;

#define TAVIN_NODE_CREATE_NAME "TavinAppNodeCreate"
#define TAVIN_PAGE_CREATE_NAME "TavinAppPageCreate"
#define TAVIN_DESCRIBE_PIPE_APP_NAME "TavinAppDescribePipeApp"

// kOK; *node is null when the plug-in has no node of that type.
typedef kStatus (*TavinAppNodeCreateFx)(int nodeType, TavinNode** node);
// kOK when a page was made, kERROR for an unknown id.
typedef kStatus (*TavinAppPageCreateFx)(int pageId, TavinPage** page);
// Makes the processing application; the caller owns it.
typedef kStatus (*TavinAppDescribePipeAppFx)(kPipeApp* app);

#endif
