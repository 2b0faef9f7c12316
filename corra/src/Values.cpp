// kColor, kVersion, kIpAddress and kDistribution: plain value helpers.
#include <cmath>
#include <corra/object.h>
#include <corra/values.h>
#include <cstdio>
#include <cstring>

namespace {

// snprintf that fails instead of handing back a shortened text.
kStatus printFitting(kChar* text, kSize capacity, int n)
{
    if (n < 0 || static_cast<kSize>(n) >= capacity) {
        text[0] = 0;
        return kERROR_PARAMETER;
    }
    return kOK;
}

k64s saturatingAdd(k64s a, k64s b)
{
    k64s sum = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

} // namespace

extern "C" {

// kColor

kColor kColor_FromRgb(k8u r, k8u g, k8u b)
{
    return kColor_FromArgb(255, r, g, b);
}

kColor kColor_FromArgb(k8u a, k8u r, k8u g, k8u b)
{
    // Alpha takes the top byte and blue the lowest: (255, 17, 34, 51) gives 0xFF112233. The casts
    // come first because a k8u would be promoted to signed int, where shifting 128 or more by 24
    // overflows.
    return (static_cast<k32u>(a) << 24) | (static_cast<k32u>(r) << 16) | (static_cast<k32u>(g) << 8) | b;
}

k8u kColor_A(kColor color)
{
    return static_cast<k8u>(color >> 24);
}
k8u kColor_R(kColor color)
{
    return static_cast<k8u>(color >> 16);
}
k8u kColor_G(kColor color)
{
    return static_cast<k8u>(color >> 8);
}
k8u kColor_B(kColor color)
{
    return static_cast<k8u>(color);
}

k32u kColor_ToRgb(kColor color)
{
    // The byte order is reversed here, red lowest, and alpha is dropped: 0xFF112233 becomes
    // 0x00332211.
    return static_cast<k32u>(kColor_R(color)) | (static_cast<k32u>(kColor_G(color)) << 8)
        | (static_cast<k32u>(kColor_B(color)) << 16);
}

// kVersion

kVersion kVersion_Create(k32u major, k32u minor, k32u release, k32u build)
{
    return ((major & 0xFFu) << 24) | ((minor & 0xFFu) << 16) | ((release & 0xFFu) << 8) | (build & 0xFFu);
}

k32u kVersion_Major(kVersion version)
{
    return (version >> 24) & 0xFFu;
}
k32u kVersion_Minor(kVersion version)
{
    return (version >> 16) & 0xFFu;
}
k32u kVersion_Release(kVersion version)
{
    return (version >> 8) & 0xFFu;
}
k32u kVersion_Build(kVersion version)
{
    return version & 0xFFu;
}

kStatus kVersion_ToString(kVersion version, kChar* text, kSize capacity)
{
    if (!text || capacity == 0)
        return kERROR_PARAMETER;
    const int n = std::snprintf(text, capacity, "%u.%u.%u.%u", kVersion_Major(version),
        kVersion_Minor(version), kVersion_Release(version), kVersion_Build(version));
    return printFitting(text, capacity, n);
}

// kIpAddress

kIpAddress kIpAddress_Ipv4(k32u address)
{
    kIpAddress a;
    a.version = 4;
    a.address = address;
    return a;
}

kStatus kIpAddress_ToText(kIpAddress address, kChar* text, kSize capacity)
{
    if (!text || capacity == 0)
        return kERROR_PARAMETER;
    const k32u a = address.address;
    const int n = std::snprintf(
        text, capacity, "%u.%u.%u.%u", (a >> 24) & 0xFFu, (a >> 16) & 0xFFu, (a >> 8) & 0xFFu, a & 0xFFu);
    return printFitting(text, capacity, n);
}

kStatus kIpAddress_Format(kIpAddress address, kChar* text, kSize capacity)
{
    return kIpAddress_ToText(address, text, capacity);
}

kStatus kIpAddress_FromText(const kChar* text, kIpAddress* address)
{
    if (!text || !address)
        return kERROR_PARAMETER;
    k32u value = 0;
    const kChar* p = text;
    for (int part = 0; part < 4; ++part) {
        // At the end of a short text such as "10.0" the terminator fails this test and the
        // function returns, so p is not read beyond it.
        if (part > 0 && *p++ != '.')
            return kERROR_PARAMETER;
        k32u number = 0;
        int digits = 0;
        // The loop takes at most four digits, enough to recognise a part that is too long while
        // `number` stays at or below 9999 and cannot overflow.
        while (*p >= '0' && *p <= '9' && digits < 4) {
            number = number * 10 + static_cast<k32u>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 3 || number > 255)
            return kERROR_PARAMETER;
        value = (value << 8) | number;
    }
    if (*p != 0)
        return kERROR_PARAMETER;
    *address = kIpAddress_Ipv4(value);
    return kOK;
}

// kDistribution

kStatus kDistribution_Init(kDistribution* record, const kChar* name)
{
    if (!record)
        return kERROR_PARAMETER;
    std::memset(record, 0, sizeof(*record));
    kStrCopy(record->name, sizeof(record->name), name); // a long name is cut; it is only shown
    return kOK;
}

kStatus kDistribution_AddSample(kDistribution* record, k64s value)
{
    if (!record)
        return kERROR_PARAMETER;
    // The first sample sets both limits, since the zeros from kDistribution_Init would otherwise
    // stay as a false minimum or maximum. This must run before count is raised.
    if (record->count == 0 || value < record->min)
        record->min = value;
    if (record->count == 0 || value > record->max)
        record->max = value;
    record->last = value;
    record->count = saturatingAdd(record->count, 1);
    record->sum = saturatingAdd(record->sum, value);
    // Kept in floating point because the square of a large 64-bit value does not fit an integer.
    record->sumSquares += static_cast<k64f>(value) * static_cast<k64f>(value);
    return kOK;
}

kStatus kDistribution_Statistics(
    const void* record, k64s* count, k64s* min, k64s* max, k64s* average, k64s* stdDev)
{
    if (!record)
        return kERROR_PARAMETER;
    kDistribution d;
    std::memcpy(&d, record, sizeof(d)); // records inside arrays need not be aligned
    k64s avg = 0;
    k64s sd = 0;
    if (d.count > 0) {
        // The reported average is truncated towards zero, but the deviation uses the exact mean.
        // Samples 1 and 2 give an average of 1, a mean of 1.5, a variance of 5/2 - 2.25 = 0.25 and
        // a root of 0.5, which rounds to 1.
        avg = d.sum / d.count;
        const k64f mean = static_cast<k64f>(d.sum) / static_cast<k64f>(d.count);
        const k64f variance = d.sumSquares / static_cast<k64f>(d.count) - mean * mean;
        // Rounding can push the variance of nearly equal samples slightly below zero, where sqrt
        // would give NaN.
        const k64f root = variance > 0 ? std::sqrt(variance) : 0.0;
        // llround has no defined result beyond the 64-bit range, so the limit lies just under
        // INT64_MAX, about 9.22e18.
        sd = root < 9.2e18 ? static_cast<k64s>(std::llround(root)) : INT64_MAX;
    }
    const bool any = d.count > 0;
    if (count)
        *count = any ? d.count : 0;
    if (min)
        *min = any ? d.min : 0;
    if (max)
        *max = any ? d.max : 0;
    if (average)
        *average = avg;
    if (stdDev)
        *stdDev = sd;
    return kOK;
}

} // extern "C"
