/*
 * Corra: scalar types, status codes, constants, value records and type ids.
 *
 * Decisions fixed once for every program that links the library:
 * - kFILE_MODE_WRITE = 0 (create or replace), kFILE_MODE_READ = 1.
 * - Text items 171..175 hold 16, 32, 64, 128 and 256 characters.
 * - Item type 159 is a pointer-sized value (8 bytes on 64-bit Linux).
 * - A kTimer started with a total of 0 counts as expired at once.
 * - kTcp_Client's third argument means "wait for the connection"; the connect
 *   itself is bounded by kTCP_CONNECT_TIMEOUT_US.
 * - kIpAddress is {version, IPv4 address in host order}.
 * - Colour-filter codes: see kCfa below.
 * - Objects are serialised in the little-endian, versioned form described in
 *   corra/serializer.h.
 */
#ifndef CORRA_TYPES_H
#define CORRA_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include <inttypes.h>

#ifdef __cplusplus
#define CORRA_EXTERN_C_BEGIN extern "C" {
#define CORRA_EXTERN_C_END }
#else
#define CORRA_EXTERN_C_BEGIN
#define CORRA_EXTERN_C_END
#endif

#define kFx(T) __attribute__((visibility("default"))) T
#define kPRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

typedef uint8_t k8u;
typedef int8_t k8s;
typedef uint16_t k16u;
typedef int16_t k16s;
typedef uint32_t k32u;
typedef int32_t k32s;
typedef uint64_t k64u;
typedef int64_t k64s;
typedef float k32f;
typedef double k64f;
typedef k32s kBool;
typedef char kChar;
typedef k8u kByte;
typedef size_t kSize;
typedef k32s kType;
typedef k32s kStatus;

#define kTRUE 1
#define kFALSE 0
#define kNULL 0
#define kINFINITE (-1)

/* Status codes: success is greater than zero. */
#define kOK 1
#define kERROR 0
#define kERROR_HANDLE (-1000)
#define kERROR_PARAMETER (-999)
#define kERROR_READ_ONLY (-998)
#define kERROR_WRITE_ONLY (-997)
#define kERROR_TYPE (-996)
#define kERROR_MEMORY (-995)
#define kERROR_BUSY (-994)
#define kERROR_TIMEOUT (-993)
#define kERROR_OS (-992)
#define kERROR_NOTIMPL (-991)
#define kERROR_DRIVER (-990)
#define kERROR_STREAM (-989)
#define kERROR_VERSION (-988)
#define kERROR_INVALID_GENERATION (-987)
/* Returned by the programs, not by Corra: a command that the system's state refuses, and "not found". */
#define kERROR_STATE (-986)
#define kERROR_NOT_FOUND (-984)

#define kSUCCESS(s) ((s) > 0)

/* Opaque handle of every platform object; null is "none". */
typedef struct kObjectOpaque* kObject;
typedef kObject kString;
typedef kObject kArray1;
typedef kObject kArray2;
typedef kObject kArray3;
typedef kObject kArrayList;
typedef kObject kCollection;
typedef kObject kQueue;
typedef kObject kSyncQueue;
typedef kObject kIterator;
typedef kObject kImage;
typedef kObject kGraphic;
typedef kObject kPlot;
typedef kObject kResult;
typedef kObject kMsg;
typedef kObject kTerrainModel;
typedef kObject kTerrain;
typedef kObject kPolarModel;
typedef kObject kPolar;
typedef kObject kStream;
typedef kObject kMemory;
typedef kObject kFile;
typedef kObject kSerializer;
typedef kObject kArchive;
typedef kObject kXml;
typedef kObject kThread;
typedef kObject kLock;
typedef kObject kSemaphoreLock;
typedef kObject kTimer;
typedef kObject kTcp;
typedef kObject kUdp;
typedef kObject kPipeApp;
typedef kObject kPipeMode;
typedef kObject kPipeEngine;

/* Object type ids. The fixed ones are shared with stored files and peers. */
#define kTYPE_NONE 0
#define kTYPE_OBJECT 22
#define kTYPE_ARRAY1 24
#define kTYPE_ARRAY2 25
#define kTYPE_ARRAY3 26
#define kTYPE_ARRAY_LIST 27
#define kTYPE_GRAPHIC 30
#define kTYPE_IMAGE 31
#define kTYPE_TERRAIN_MODEL_ALT 35
#define kTYPE_PLOT 39
#define kTYPE_POLAR_MODEL 41
#define kTYPE_COLLECTION 42
#define kTYPE_STRING 43
#define kTYPE_RESULT 44
#define kTYPE_TERRAIN_MODEL 46
#define kTYPE_LOCK 55
#define kTYPE_MSG 96
#define kTYPE_SEMAPHORE_LOCK 127
/* Ids of our own choice, clear of the fixed ones and of the item types 145..191. */
#define kTYPE_DATA 200 /* abstract base of data objects */
#define kTYPE_STREAM 201
#define kTYPE_MEMORY 202
#define kTYPE_FILE 203
#define kTYPE_SERIALIZER 204
#define kTYPE_ARCHIVE 205
#define kTYPE_XML 206
#define kTYPE_THREAD 207
#define kTYPE_TIMER 208
#define kTYPE_TCP 209
#define kTYPE_UDP 210
#define kTYPE_QUEUE 211
#define kTYPE_SYNC_QUEUE 212
#define kTYPE_ITERATOR 213
#define kTYPE_PIPE_APP 214
#define kTYPE_PIPE_MODE 215
#define kTYPE_PIPE_ENGINE 216
#define kTYPE_TERRAIN 217
#define kTYPE_POLAR 218

/* Item (value) types. */
#define kTYPE_8U 146
#define kTYPE_8S 147
#define kTYPE_16U 148
#define kTYPE_16S 149
#define kTYPE_32U 150
#define kTYPE_32S 151
#define kTYPE_32F 152
#define kTYPE_64U 153
#define kTYPE_64S 154
#define kTYPE_64F 155
#define kTYPE_BOOL 156
#define kTYPE_BYTE 157
#define kTYPE_CHAR 158
#define kTYPE_POINTER 159
#define kTYPE_SIZE 160
#define kTYPE_POINT16S 161
#define kTYPE_POINT32S 162
#define kTYPE_POINT32F 163
#define kTYPE_POINT3D32S 164
#define kTYPE_POINT64F 165
#define kTYPE_RECT32S 166
#define kTYPE_RECT32F 167
#define kTYPE_RECT64F 168
#define kTYPE_ROTATED_RECT32S 169
#define kTYPE_ROTATED_RECT32F 170
#define kTYPE_TEXT16 171
#define kTYPE_TEXT32 172
#define kTYPE_TEXT64 173
#define kTYPE_TEXT128 174
#define kTYPE_TEXT256 175
#define kTYPE_COLOR 178
#define kTYPE_RGB 179
#define kTYPE_ARGB 180
#define kTYPE_SPOT 181
#define kTYPE_SPOT_SUMS 182
#define kTYPE_SUMS 183
#define kTYPE_CENTRES 184
#define kTYPE_DISTRIBUTION 188
#define kTYPE_STAMP 190
#define kTYPE_SPOT_WIDTH 191

/* Null values: a missing sample. 8-bit types have none. */
#define k16U_NULL ((k16u)65535u)
#define k16S_NULL ((k16s)-32768)
#define k32U_NULL ((k32u)0xFFFFFFFFu)
#define k32S_NULL ((k32s)(-2147483647 - 1))
#define k32F_NULL (-3.402823466e+38f)
#define k64U_NULL ((k64u)0xFFFFFFFFFFFFFFFFull)
#define k64S_NULL ((k64s)(-9223372036854775807ll - 1))
#define k64F_NULL (-1.7976931348623157e+308)

/* Value records; all fields little-endian and packed as listed. */
typedef struct { k16s x, y; } kPoint16s;                                  /* 161 */
typedef struct { k32s x, y; } kPoint32s;                                  /* 162 */
typedef struct { k32f x, y; } kPoint32f;                                  /* 163 */
typedef struct { k32s x, y, z; } kPoint3d32s;                             /* 164 */
typedef struct { k64f x, y; } kPoint64f;                                  /* 165 */
typedef struct { k32s x, y, width, height; } kRect32s;                    /* 166 */
typedef struct { k32f x, y, width, height; } kRect32f;                    /* 167 */
typedef struct { k64f x, y, width, height; } kRect64f;                    /* 168 */
typedef struct { k32s xc, yc, width, height, angle; } kRotatedRect32s;    /* 169 */
typedef struct { k32f xc, yc, width, height, angle; } kRotatedRect32f;    /* 170 */
typedef struct { kChar text[16]; } kText16;                               /* 171 */
typedef struct { kChar text[32]; } kText32;                               /* 172 */
typedef struct { kChar text[64]; } kText64;                               /* 173 */
typedef struct { kChar text[128]; } kText128;                             /* 174 */
typedef struct { kChar text[256]; } kText256;                             /* 175 */
typedef k32u kColor;                                                      /* 178: 0xAARRGGBB */
typedef struct { k8u b, g, r, x; } kRgb;                                  /* 179 */
typedef struct { k8u b, g, r, a; } kArgb;                                 /* 180 */
typedef struct { k32u centre; k16u slice; k16u strength; } kSpot;         /* 181: centre in 1/256 */
typedef struct { k16u sum, wsum, slice, end; } kSpotSums;                 /* 182 */
typedef struct { k16u sum, wsum; } kSums;                                 /* 183 */
typedef struct { k32u centre0, centre1, strength; } kCentres;             /* 184 */
/* 190: frame, time (ticks of 1/1.024 us), position, temperature, inputs. */
typedef struct { k64u frame; k64u time; k64s position; k64s temperature; k64u inputs; } kStamp;
/* 191: low 24 bits of centreWidth = centre in 1/256, top byte = width;
 * sumMisc: top bit = missing, low 13 bits = sum. */
typedef struct { k32u centreWidth; k16u slice; k16u sumMisc; } kSpotWidth;

/* 188: a named distribution of 64-bit samples. */
#define kDISTRIBUTION_NAME_CAPACITY 64
typedef struct {
    kChar name[kDISTRIBUTION_NAME_CAPACITY];
    k64s last;
    k64s count;
    k64s min;
    k64s max;
    k64s sum;
    k64f sumSquares;
} kDistribution;

/* {version, IPv4 address in host order}; version is 4 for IPv4. */
typedef struct { k32u version; k32u address; } kIpAddress;
/* Word 0 is unused by the programs, word 1 the network, word 2 the mask (host order). */
typedef struct { kIpAddress address; k32u mask; } kNetwork;

/* One byte per part, major in the top byte: 84148224 is 5.4.0.0. */
typedef k32u kVersion;

/* Colour-filter (Bayer) pattern of an image: the top-left 2x2 cell, even row first. */
typedef enum {
    kCFA_NONE = 0,
    kCFA_BGGR = 1,
    kCFA_GBRG = 2,
    kCFA_GRBG = 3,
    kCFA_RGGB = 4
} kCfa;

#define kFILE_MODE_WRITE 0
#define kFILE_MODE_READ 1

#endif
