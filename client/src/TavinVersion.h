// The program's own version, shown by the about box.
#ifndef TAVIN_CLIENT_TAVINVERSION_H
#define TAVIN_CLIENT_TAVINVERSION_H

constexpr unsigned kTavinVersionMajor = 5;
constexpr unsigned kTavinVersionMinor = 0;
constexpr unsigned kTavinVersionRelease = 0;
constexpr unsigned kTavinVersionBuild = 0;

#endif
