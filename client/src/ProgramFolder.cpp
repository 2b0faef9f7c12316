/*
 * Asks the platform library for the application's folder and joins the given file name to it,
 * throwing when either step fails.
 */
#include "ProgramFolder.h"

#include "CheckStatus.h"

#include <climits>
#include <corra/io.h>

std::string programFilePath(const char* name)
{
    // The platform's bound on a path, terminator included.
    char folder[PATH_MAX];
    char path[PATH_MAX];
    CheckStatus(kDirectory_Application(folder, sizeof(folder)), "programFilePath", __LINE__);
    CheckStatus(kPath_Combine(folder, name, path, sizeof(path)), "programFilePath", __LINE__);
    return path;
}
