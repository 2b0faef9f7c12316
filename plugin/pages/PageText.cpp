/*
 * Converts between the text of the pages' controls and the numbers and bounded strings the pages
 * work with, without touching a widget.
 */
#include "PageText.h"

#include <cctype>
#include <cstdio>
#include <cstring>

bool ParseDecimal(const std::string& text, k64s min, k64s max, k64s* value)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated as a magnitude with a bound well above any 32-bit value, so nothing overflows.
    constexpr k64u kBound = k64u(1) << 40;
    k64u magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        magnitude = magnitude * 10 + k64u(text[i] - '0');
        // Tested after each digit, so the magnitude is at most 2^40 before the next multiplication
        // and cannot wrap k64u; 9999999999999 is refused at its 13th digit, whatever min and max
        // are.
        if (magnitude > kBound)
            return false;
    }
    const k64s result = negative ? -static_cast<k64s>(magnitude) : static_cast<k64s>(magnitude);
    if (result < min || result > max)
        return false;
    if (value)
        *value = result;
    return true;
}

std::string VertexEntryText(int position, k32s x, k32s z)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%d: %10d %10d", position, static_cast<int>(x), static_cast<int>(z));
    return text;
}

kStatus CopyName(const std::string& name, char* buffer, int capacity)
{
    if (!buffer || capacity < 1)
        return kERROR_PARAMETER;
    // With capacity 4, "Sensor" gives n = 3, which leaves buffer[3] for the terminator.
    const size_t n = name.size() < size_t(capacity) ? name.size() : size_t(capacity) - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return kOK;
}
