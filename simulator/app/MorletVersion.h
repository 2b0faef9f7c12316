// The program's version, shown by the About dialog (the health link reports the same as
// "App Version").
#ifndef MORLET_MORLETVERSION_H
#define MORLET_MORLETVERSION_H

constexpr unsigned kMorletVersionMajor = 5;
constexpr unsigned kMorletVersionMinor = 4;
constexpr unsigned kMorletVersionRelease = 0;
constexpr unsigned kMorletVersionBuild = 0;

#endif
