// The client's services for nodes and pages of both providers. Implemented by the
// client alone; every call is made on the client's UI thread and never throws.
#ifndef TAVIN_PLUGIN_API_TAVINHOST_H
#define TAVIN_PLUGIN_API_TAVINHOST_H

#include <corra/types.h>

class QWidget;
class TavinVisualizerManager;
struct ClientObject;

class TavinHost {
public:
    // The widget that pages are made in.
    virtual kStatus GetParentWindow(QWidget** window) = 0;
    virtual kStatus DisableOtherConfigs(int disable) = 0;
    virtual kStatus LogError(const char* text) = 0;
    virtual kStatus LogInfo(const char* text) = 0;
    // Asks the main window to rebuild the system tree (later, on the UI thread).
    virtual kStatus RefreshTree() = 0;
    // Marks the current (node, page) pair as modified (nonzero) or not (0).
    virtual kStatus SetPageModified(int modified) = 0;
    virtual kStatus SetServerMode(const char* mode) = 0;
    // kERROR_MEMORY when the mode's length is not below `capacity`.
    virtual kStatus GetServerMode(char* buffer, unsigned capacity) = 0;
    // kERROR_NOT_FOUND (-984) for a name the processing application does not have.
    virtual kStatus SetPipeMode(const char* name) = 0;
    virtual kStatus GetPipeMode(char* buffer, int capacity) = 0;
    virtual int ParameterCount() = 0;
    // The current mode's parameter value (borrowed), or null out of range.
    virtual kObject ParameterValue(int index) = 0;
    virtual kStatus ParameterName(int index, char* buffer, unsigned capacity) = 0;
    // The value object replaces the parameter's value; kERROR_PARAMETER out of range.
    virtual kStatus SetParameterValue(int index, kObject value) = 0;
    // Reads a file from the server's storage into a kMalloc block that the caller
    // returns with FreeBuffer.
    virtual kStatus ReadServerFile(const char* name, void** data, int* size) = 0;
    // Writes `size` bytes (texts without a terminating NUL) to the server's storage.
    virtual kStatus WriteServerFile(const char* name, const void* data, int size) = 0;
    virtual kStatus FreeBuffer(void* buffer) = 0;
    // Opens (nonzero) or closes data channel `channel`.
    virtual kStatus EnableDataChannel(int channel, int enable) = 0;
    virtual kStatus SetRunEnable(int enable) = 0;
    virtual kStatus GetVisualizerManager(TavinVisualizerManager** manager) = 0;
    virtual kStatus GetClientObj(ClientObject** object) = 0;

protected:
    ~TavinHost() = default;
};

#endif
