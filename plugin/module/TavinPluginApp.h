// The module's application object: one static instance, whose InitInstance runs when the module
// is loaded and ExitInstance when it is unloaded.
#ifndef TAVINAPP_TAVINPLUGINAPP_H
#define TAVINAPP_TAVINPLUGINAPP_H

class CTavinPluginApp {
public:
    // Creates the registry and registers the node factories of types 1, 2 and 4.
    bool InitInstance();
    // Destroys the registry and all its factories.
    int ExitInstance();
};

#endif
