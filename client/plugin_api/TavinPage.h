// One configuration page: a child widget in the client's configuration tab. One page
// object serves every node that lists its id, so the client calls SetNode right before
// every Activate, Apply and Discard. No virtual destructor: released through Destroy.
#ifndef TAVIN_PLUGIN_API_TAVINPAGE_H
#define TAVIN_PLUGIN_API_TAVINPAGE_H

#include <corra/types.h>

class QWidget;
class TavinHost;
class TavinNode;

class TavinPage {
public:
    // Creates the page's widget as a child of the host's GetParentWindow and keeps the
    // host; kERROR_OS when the widget cannot be made.
    virtual kStatus Create(TavinHost* host) { return kOK; }
    // The node whose settings the page serves next.
    virtual kStatus SetNode(TavinNode* node) { return kOK; }
    // Stores the page's edits for the current node.
    virtual kStatus Apply() { return kOK; }
    // Drops them.
    virtual kStatus Discard() { return kOK; }
    // The page's tab was selected.
    virtual kStatus Activate() { return kOK; }
    // The user starts or records a stopped system while this page is shown; a failure
    // stops the start. Not called on resume.
    virtual kStatus OnStart() { return kOK; }
    // The system was stopped while this page is shown.
    virtual kStatus OnStop() { return kOK; }
    // The page's tab is left.
    virtual kStatus Deactivate() { return kOK; }
    // The page's widget.
    virtual kStatus GetHwnd(QWidget** window) = 0;
    // The tab caption, NUL-terminated within `capacity` (cut when longer).
    virtual kStatus GetName(char* buffer, int capacity) = 0;
    // Destroys the widget and deletes the page.
    virtual kStatus Destroy() = 0;

protected:
    ~TavinPage() = default;
};

#endif
