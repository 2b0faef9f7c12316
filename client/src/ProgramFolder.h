// Files that live beside the program: "Tavin.xml", the plug-in module, the debug log.
#ifndef TAVIN_CLIENT_PROGRAMFOLDER_H
#define TAVIN_CLIENT_PROGRAMFOLDER_H

#include <string>

// "<program folder>/<name>". The program's path may be as long as the platform allows;
// throws corra_exception when the folder cannot be read.
std::string programFilePath(const char* name);

#endif
