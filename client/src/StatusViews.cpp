/*
 * Turns results from the event and health channels into labelled tables for display. Event data
 * passes through two steps, ReadEventRows to text rows and MakePropertyTable to a table object,
 * while MakeHealthTable goes from result to table directly. Input of the wrong shape is reported
 * by false or null.
 */
#include "StatusViews.h"

#include "CheckStatus.h"
#include "Utils.h"

#include <algorithm>
#include <cinttypes>
#include <corra/containers.h>
#include <corra/object.h>
#include <corra/result.h>
#include <cstdio>

namespace StatusViews {

namespace {

constexpr k64s kEncoderValue = 3003;
constexpr k64s kEncoderIndex = 3004;
constexpr k64s kDigitalInputs = 3005;

std::string Signed(k64s value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRId64, value);
    return text;
}

std::string Bits(k64s value)
{
    std::string text;
    // Runs from the highest bit down, so 5 gives "0101"; bits above the fourth are dropped, and 21
    // gives "0101" too.
    for (int bit = 3; bit >= 0; --bit)
        text += (value >> bit) & 1 ? '1' : '0';
    return text;
}

} // namespace

bool ReadEventRows(kObject event, Rows* rows)
{
    if (!event || !kObject_Is(event, kTYPE_RESULT) || kResult_ItemCount(event) != 1)
        return false;
    kObject item = kResult_Item(event, 0);
    if (!item || !kObject_Is(item, kTYPE_ARRAY2) || kArray2_ItemType(item) != kTYPE_64S
        || kArray2_Length(item, 1) < 3)
        return false;
    // Filled aside and moved out at the end, so an exception on the way leaves the caller's rows
    // as they were.
    Rows table { { "Connection Status", "Connected" } };
    const kSize count = kArray2_Length(item, 0);
    for (kSize row = 0; row < count; ++row) {
        const k64s id = *static_cast<const k64s*>(kArray2_At(item, row, 0));
        // The value is in the third column, hence the minimum of three; the second is not read.
        const k64s value = *static_cast<const k64s*>(kArray2_At(item, row, 2));
        if (id == kEncoderValue)
            table.emplace_back("Encoder Value", Signed(value));
        else if (id == kEncoderIndex)
            table.emplace_back("Encoder Index", Signed(value));
        else if (id == kDigitalInputs)
            table.emplace_back("Digital Inputs", Bits(value));
    }
    *rows = std::move(table);
    return true;
}

Rows NotConnectedRows()
{
    return { { "Connection Status", "Not Connected" } };
}

kObject MakePropertyTable(const char* view, const Rows& rows)
{
    Utils::CPropertyTableData table(view);
    try {
        for (const auto& [name, value] : rows) {
            table.AddName(name.c_str());
            table.AddValue(value.c_str());
        }
    } catch (...) {
        // Nobody else holds the half-built table yet, so it is disposed of here before the
        // exception travels on.
        kData_Dispose(table.Data());
        throw;
    }
    return table.Data();
}

kObject MakeHealthTable(const char* view, kObject result)
{
    // Stays null when there is no result, which makes the builder below produce the empty table.
    kArray2 health = kNULL;
    if (result) {
        if (!kObject_Is(result, kTYPE_RESULT) || kResult_ItemCount(result) < 1)
            return kNULL;
        health = kResult_Item(result, 0);
        if (!health || !kObject_Is(health, kTYPE_ARRAY2))
            return kNULL;
    }
    kArray2 table = kNULL;
    if (Utils::BuildHealthTable(health, &table) <= 0)
        return kNULL;
    // The table already exists at this point, so a failed label has to dispose of it.
    if (kData_SetLabel(table, view) <= 0) {
        kData_Dispose(table);
        return kNULL;
    }
    return table;
}

} // namespace StatusViews
