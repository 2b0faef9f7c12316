// Texts and numbers of the pages' controls, apart from the widgets that show them.
#ifndef TAVINAPP_PAGETEXT_H
#define TAVINAPP_PAGETEXT_H

#include <corra/types.h>
#include <string>

// The decimal value at the start of `text`, as a C decimal conversion reads it: leading blanks,
// an optional sign, then digits up to the first other character; no digits give 0. False when
// the value lies outside [min, max] (an overflowing number included), so it is never cut.
bool ParseDecimal(const std::string& text, k64s min, k64s max, k64s* value);

// One line of the calibration target's vertex list: "%d: %10d %10d" of position, X and Z.
std::string VertexEntryText(int position, k32s x, k32s z);

// Copies `name` into `buffer`, cut to capacity - 1 characters and always terminated; writes
// nothing and fails (kERROR_PARAMETER) below a capacity of 1.
kStatus CopyName(const std::string& name, char* buffer, int capacity);

#endif
