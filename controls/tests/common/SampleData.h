/* Builders of small data objects for the controls' tests and the gallery. The caller owns
 * (disposes of) what they return. */
#ifndef VEXAL_TESTS_SAMPLEDATA_H
#define VEXAL_TESTS_SAMPLEDATA_H

#include <corra/corra.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace sample {

kString String(const char* text);
/** A list of strings: the heading, then the texts. */
kArrayList StringList(const char* heading, std::initializer_list<const char*> texts);
/** A list of two string lists headed "Name" and "Value". */
kArrayList NameValueList(std::initializer_list<std::pair<const char*, const char*>> rows);
kArray1 Points32f(std::initializer_list<kPoint32f> points);
kArray1 Values16u(std::initializer_list<k16u> values);
/** A text table (item type 173); the first row is the header. */
kArray2 TextTable(const std::vector<std::vector<std::string>>& rows);
kArray1 Distributions(std::initializer_list<kDistribution> records);
kDistribution Distribution(const char* name, k64s last, k64s count, k64s min, k64s max, k64s average);

} // namespace sample

#endif
