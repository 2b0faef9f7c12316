// The simulator program: starts the platform, runs the main dialog modally and shuts the
// platform down once the dialog has ended.
#ifndef MORLET_CMORLETAPP_H
#define MORLET_CMORLETAPP_H

#include "CMorletDlg.h"

class CMorletApp {
public:
    // Runs the whole program and gives its exit code. A termination signal (SIGTERM, SIGINT,
    // SIGHUP) ends it as "&Exit" does.
    int InitInstance(CMorletDlg::Options options = CMorletDlg::Options());
};

#endif
