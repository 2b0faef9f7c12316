/*
 * Corra: kResult (type 44), a measurement, event or health record, and kMsg (type 96), a
 * stamped message holding one data object. Both are data objects (label, clone, dispose) and
 * own their items: destroying them disposes of the items too.
 */
#ifndef CORRA_RESULT_H
#define CORRA_RESULT_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

/* ---- kResult ---------------------------------------------------------------------------- */

/* An empty result (id 0, no attributes, no items), ready for kResult_Parse. */
kFx(kStatus) kResult_Create(kResult* result);
/* Sets id and sizes of an existing result, disposing of any items it held; attributes start at 0
 * and items at null. */
kFx(kStatus) kResult_Init(kResult result, k64s id, kSize attrCount, kSize itemCount);
/* Create followed by Init. */
kFx(kStatus) kResult_Construct(kResult* result, k64s id, kSize attrCount, kSize itemCount);

kFx(k64s) kResult_Id(kResult result);
kFx(kStatus) kResult_SetId(kResult result, k64s id);
kFx(kSize) kResult_AttrCount(kResult result);
/* Attribute `index`; 0 when out of range or not a result. */
kFx(k64s) kResult_Attr(kResult result, kSize index);
/* kERROR_PARAMETER when out of range. */
kFx(kStatus) kResult_SetAttr(kResult result, kSize index, k64s value);
kFx(kSize) kResult_ItemCount(kResult result);
/* Item `index`, borrowed (the result still owns it); null when out of range or not a result. */
kFx(kObject) kResult_Item(kResult result, kSize index);
/* The result takes over `item` (a data object or null) and disposes of the item it replaces.
 * Out of range (kERROR_PARAMETER) or not a data object (kERROR_TYPE): the caller keeps `item`. */
kFx(kStatus) kResult_SetItem(kResult result, kSize index, kObject item);

/* Reads one object from `serializer`. When it is a result, its content (id, attributes, items,
 * label) replaces that of `result`; otherwise it is disposed of and kERROR_TYPE is returned. On any
 * failure `result` is left unchanged. Blocks until the whole object has arrived. */
kFx(kStatus) kResult_Parse(kResult result, kSerializer serializer);
/* Writes `result` as one object and flushes; kERROR_TYPE when it is not a result. */
kFx(kStatus) kResult_Format(kResult result, kSerializer serializer);

/* ---- kMsg ------------------------------------------------------------------------------- */

/* A message with a copy of `stamp` (zeros when null) that takes over `data` (a data object or null);
 * on failure the caller keeps `data`. */
kFx(kStatus) kMsg_Construct(kMsg* msg, const kStamp* stamp, kObject data);
/* The data, borrowed; null when none or not a message. */
kFx(kObject) kMsg_Data(kMsg msg);
/* The message takes over `data` and disposes of the data it replaces. */
kFx(kStatus) kMsg_SetData(kMsg msg, kObject data);
/* The stamp; null when not a message. */
kFx(const kStamp*) kMsg_Stamp(kMsg msg);
kFx(kStatus) kMsg_SetStamp(kMsg msg, const kStamp* stamp);

CORRA_EXTERN_C_END

#endif
