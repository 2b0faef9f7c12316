// The CRC-32 (reflected, polynomial 0xEDB88320) that closes the simulator's stored forms: the
// backup package and the record a Restore keeps while it replaces files.
#ifndef MORLET_CRC32_H
#define MORLET_CRC32_H

#include <array>
#include <corra/types.h>
#include <cstddef>

// `previous` is the CRC-32 of the bytes before these, so a long run can be taken piece by piece.
inline k32u Crc32(const void* data, size_t size, k32u previous = 0)
{
    static const auto table = [] {
        std::array<k32u, 256> t {};
        for (k32u i = 0; i < 256; ++i) {
            k32u c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto* bytes = static_cast<const k8u*>(data);
    k32u crc = ~previous;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

#endif
