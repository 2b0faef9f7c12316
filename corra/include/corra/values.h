/*
 * Corra: colours, versions, IPv4 addresses and distributions.
 * Text outputs take (buffer, capacity) and fail with kERROR_PARAMETER when the
 * text does not fit, rather than returning a shortened one.
 */
#ifndef CORRA_VALUES_H
#define CORRA_VALUES_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

/* ---- kColor: 0xAARRGGBB ---------------------------------------------------------------------- */

/* Opaque colour (alpha 255). */
kFx(kColor) kColor_FromRgb(k8u r, k8u g, k8u b);
kFx(kColor) kColor_FromArgb(k8u a, k8u r, k8u g, k8u b);
kFx(k8u) kColor_A(kColor color);
kFx(k8u) kColor_R(kColor color);
kFx(k8u) kColor_G(kColor color);
kFx(k8u) kColor_B(kColor color);
/* The word 0x00BBGGRR (red in the low byte). */
kFx(k32u) kColor_ToRgb(kColor color);

/* ---- kVersion: one byte per part, major in the top byte -------------------------------------- */

/* Each part is masked to 8 bits. */
kFx(kVersion) kVersion_Create(k32u major, k32u minor, k32u release, k32u build);
kFx(k32u) kVersion_Major(kVersion version);
kFx(k32u) kVersion_Minor(kVersion version);
kFx(k32u) kVersion_Release(kVersion version);
kFx(k32u) kVersion_Build(kVersion version);
/* "major.minor.release.build", e.g. 84148224 -> "5.4.0.0". */
kFx(kStatus) kVersion_ToString(kVersion version, kChar* text, kSize capacity);

/* ---- kIpAddress: IPv4, address in host order ------------------------------------------------- */

/* The address a.b.c.d given as the host-order word 0xAABBCCDD. */
kFx(kIpAddress) kIpAddress_Ipv4(k32u address);
/* Dotted decimal, e.g. "192.168.1.10" (a buffer of 16 always fits). */
kFx(kStatus) kIpAddress_ToText(kIpAddress address, kChar* text, kSize capacity);
/* Same as kIpAddress_ToText. */
kFx(kStatus) kIpAddress_Format(kIpAddress address, kChar* text, kSize capacity);
/* Parses exactly four dotted decimal parts of 0..255; anything else (host names, "1.2.3",
 * "256.1.1.1", trailing text) fails with kERROR_PARAMETER and leaves `address` alone. */
kFx(kStatus) kIpAddress_FromText(const kChar* text, kIpAddress* address);

/* ---- kDistribution (item 188): a named running statistic of 64-bit samples ------------------- */

/* Zeroes the record and sets its name (cut to fit). */
kFx(kStatus) kDistribution_Init(kDistribution* record, const kChar* name);
/* Adds a sample; it also becomes the last sample. */
kFx(kStatus) kDistribution_AddSample(kDistribution* record, k64s value);
/* Count, minimum, maximum, average and standard deviation (all 0 without samples).
 * Any out-parameter may be null. */
kFx(kStatus) kDistribution_Statistics(
    const void* record, k64s* count, k64s* min, k64s* max, k64s* average, k64s* stdDev);

CORRA_EXTERN_C_END

#endif
