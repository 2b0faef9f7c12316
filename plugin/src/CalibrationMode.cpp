/*
 * Turns a calibration result into one text, a block per device and a row per line, and sends it to
 * the engine. The shape check comes first, so the loops can read ids and states without checks of
 * their own; an input that fails it is skipped with kOK. Each building step runs only while the
 * status is positive, and the text is destroyed here unless the engine accepted it.
 */
#include "HalvoApp.h"
#include <corra/ObjectHolder.h>

namespace {

// Every device needs its id attribute and a kArray1 of 64-bit line states.
bool isWellFormed(kResult result)
{
    // Item i and attribute i belong to the same device, so attributes may outnumber items but not
    // the reverse.
    const kSize devices = kResult_ItemCount(result);
    if (kResult_AttrCount(result) < devices)
        return false;
    for (kSize i = 0; i < devices; ++i) {
        kObject states = kResult_Item(result, i);
        if (!states || !kObject_Is(states, kTYPE_ARRAY1))
            return false;
        const kType type = kArray1_ItemType(states);
        if (type != kTYPE_64U && type != kTYPE_64S)
            return false;
    }
    return true;
}

} // namespace

kStatus CalibrationProcess(void*, kPipeEngine engine, void*, kArrayList inputs)
{
    kObject input = SingleInput(inputs);
    if (!IsResultOfId(input, kRESULT_ID_CALIBRATION) || !isWellFormed(input))
        return kOK;

    ObjectHolder text;
    kStatus status = kString_Construct(text.HandlePtr(), "");
    for (kSize i = 0; status > 0 && i < kResult_ItemCount(input); ++i) {
        status = kString_Addf(text, "Device Id: %" PRId64 ":\n", kResult_Attr(input, i));
        kArray1 states = kResult_Item(input, i);
        // Signed arrays are read as k64u too; the cast back when printing shows a word with all
        // bits set as error -1.
        const auto* state = static_cast<const k64u*>(kArray1_Data(states));
        for (kSize line = 0; status > 0 && line < kArray1_Count(states); ++line) {
            const unsigned number = static_cast<unsigned>(line);
            if (state[line] == 0)
                status = kString_Addf(text, "  Line %u status: busy\n", number);
            else if (state[line] == 1)
                status = kString_Addf(text, "  Line %u status: complete\n", number);
            else
                status = kString_Addf(
                    text, "  Line %u status: error %" PRId64 "\n", number, static_cast<k64s>(state[line]));
        }
    }
    if (status > 0)
        status = kData_SetLabel(text, "Attributes");
    if (status > 0 && kPipeEngine_Send(engine, text) > 0)
        text.Release();
    // A failure to build or send the text is not passed on: the returned status is that of Reset.
    return text.Reset();
}
