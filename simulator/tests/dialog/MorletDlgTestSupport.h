// The simulator's dialog as the dialog tests start it.
#ifndef MORLET_TESTS_MORLETDLGTESTSUPPORT_H
#define MORLET_TESTS_MORLETDLGTESTSUPPORT_H

#include "CMorletDlg.h"

#include <string>

// The dialog's options for a program folder `folder`, every port chosen by the system.
inline CMorletDlg::Options DialogOptionsIn(const std::string& folder)
{
    CMorletDlg::Options options;
    options.programFolder = folder;
    options.controlPort = 0;
    options.healthPort = 0;
    options.consumerPort = 0;
    return options;
}

#endif
