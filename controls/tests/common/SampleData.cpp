/*
 * Turns short literals in test code into library objects: strings, lists, arrays, a text table and
 * distribution records. The array builders construct an object of the right size and item type,
 * then copy into its data block, while the list builders add item by item. The handle returned
 * belongs to the caller.
 */
#include "common/SampleData.h"

#include <algorithm>
#include <cstring>

namespace sample {

kString String(const char* text)
{
    kString s = nullptr;
    kString_Construct(&s, text);
    return s;
}

kArrayList StringList(const char* heading, std::initializer_list<const char*> texts)
{
    kArrayList list = nullptr;
    // The size passed has one more for the heading: two texts ask for three items.
    kArrayList_Construct(&list, kTYPE_STRING, texts.size() + 1);
    kString h = String(heading);
    kArrayList_Add(list, &h);
    for (const char* t : texts) {
        kString s = String(t);
        kArrayList_Add(list, &s);
    }
    return list;
}

kArrayList NameValueList(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    kArrayList names = nullptr;
    kArrayList values = nullptr;
    // Both lists grow in step, so item i of one goes with item i of the other; item 0 is the
    // heading.
    kArrayList_Construct(&names, kTYPE_STRING, rows.size() + 1);
    kArrayList_Construct(&values, kTYPE_STRING, rows.size() + 1);
    kString n = String("Name");
    kString v = String("Value");
    kArrayList_Add(names, &n);
    kArrayList_Add(values, &v);
    for (const auto& [name, value] : rows) {
        kString a = String(name);
        kString b = String(value);
        kArrayList_Add(names, &a);
        kArrayList_Add(values, &b);
    }
    kArrayList list = nullptr;
    kArrayList_Construct(&list, kTYPE_ARRAY_LIST, 2);
    kArrayList_Add(list, &names);
    kArrayList_Add(list, &values);
    return list;
}

kArray1 Points32f(std::initializer_list<kPoint32f> points)
{
    kArray1 a = nullptr;
    kArray1_Construct(&a, kTYPE_POINT32F, points.size());
    std::copy(points.begin(), points.end(), static_cast<kPoint32f*>(kArray1_Data(a)));
    return a;
}

kArray1 Values16u(std::initializer_list<k16u> values)
{
    kArray1 a = nullptr;
    kArray1_Construct(&a, kTYPE_16U, values.size());
    std::copy(values.begin(), values.end(), static_cast<k16u*>(kArray1_Data(a)));
    return a;
}

kArray2 TextTable(const std::vector<std::vector<std::string>>& rows)
{
    // The first row fixes the width. Rows of 2, 3 and 1 cells make a 3 x 2 table: the third cell
    // of the longer row is dropped, and the shorter row leaves a cell unwritten.
    const kSize columns = rows.empty() ? 0 : rows[0].size();
    kArray2 a = nullptr;
    kArray2_Construct(&a, kTYPE_TEXT64, rows.size(), columns);
    for (kSize r = 0; r < rows.size(); ++r)
        for (kSize c = 0; c < columns && c < rows[r].size(); ++c) {
            auto* cell = static_cast<kText64*>(kArray2_At(a, r, c));
            std::strncpy(cell->text, rows[r][c].c_str(), sizeof cell->text - 1);
        }
    return a;
}

kArray1 Distributions(std::initializer_list<kDistribution> records)
{
    kArray1 a = nullptr;
    kArray1_Construct(&a, kTYPE_DISTRIBUTION, records.size());
    std::copy(records.begin(), records.end(), static_cast<kDistribution*>(kArray1_Data(a)));
    return a;
}

kDistribution Distribution(const char* name, k64s last, k64s count, k64s min, k64s max, k64s average)
{
    kDistribution d;
    kDistribution_Init(&d, name);
    d.last = last;
    d.count = count;
    d.min = min;
    d.max = max;
    d.sum = average * count;
    // Every sample is taken as equal to the average, so 12 samples of 5 give 300. Converting
    // before multiplying keeps the product out of 64-bit integer range limits.
    d.sumSquares = static_cast<double>(average) * static_cast<double>(average) * static_cast<double>(count);
    return d;
}

} // namespace sample
