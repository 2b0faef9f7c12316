/*
 * Corra: strings, arrays, lists, queues, collections and iterators.
 *
 * Item types: a value type (146..191) is stored by value; any object type id
 * (22, 27, 43, 44, ...) makes the container hold object handles, and then:
 * - destroy is shallow (the items stay alive and belong to whoever holds them),
 * - kData_Dispose disposes of the items too,
 * - kData_Clone clones the items.
 * Null handles are allowed as items. kTYPE_RECORD holds plain records whose size
 * is given when the container is made (the ..._ConstructRecords functions).
 *
 * Accessors given a null or wrong-typed handle return 0 or null; operations
 * return kERROR_HANDLE (null) or kERROR_TYPE (wrong type). Sizes are checked for
 * overflow before anything is allocated; new items are zero-filled.
 */
#ifndef CORRA_CONTAINERS_H
#define CORRA_CONTAINERS_H

#include <corra/types.h>
#include <stdarg.h>

/* Item type of plain records of a size fixed per container. */
#define kTYPE_RECORD 240

CORRA_EXTERN_C_BEGIN

/* ---- kString (43) ---------------------------------------------------------------------------- */

/* A new string holding `text` (null gives an empty string). */
kFx(kStatus) kString_Construct(kString* str, const kChar* text);
/* Replaces the content with `text`, or appends it when `append`. */
kFx(kStatus) kString_Import(kString str, const kChar* text, kBool append);
/* Formatted replace (printf-style; 64-bit values through PRId64/PRIu64). */
kFx(kStatus) kString_Setf(kString str, const kChar* format, ...) kPRINTF_FORMAT(2, 3);
kFx(kStatus) kString_Setv(kString str, const kChar* format, va_list args) kPRINTF_FORMAT(2, 0);
/* Formatted append. */
kFx(kStatus) kString_Addf(kString str, const kChar* format, ...) kPRINTF_FORMAT(2, 3);
kFx(kStatus) kString_Addv(kString str, const kChar* format, va_list args) kPRINTF_FORMAT(2, 0);
/* Copies the text of `src` into `dst`. */
kFx(kStatus) kString_Assign(kString dst, kString src);
/* Makes the string empty. */
kFx(kStatus) kString_Clear(kString str);
/* The NUL-terminated text; "" for a null or wrong-typed handle, never null. */
kFx(const kChar*) kString_Chars(kString str);
/* Number of characters, without the terminator. */
kFx(kSize) kString_Length(kString str);
/* A new kArrayList of kString (43) with the parts between any of the delimiter characters;
 * empty parts are dropped ("a//b/" gives "a", "b"). The caller disposes of the list. */
kFx(kStatus) kString_Split(kString str, const kChar* delimiters, kArrayList* tokens);

/* ---- kArray1 (24) ---------------------------------------------------------------------------- */

/* A new zero-filled array of `length` items. */
kFx(kStatus) kArray1_Construct(kArray1* array, kType itemType, kSize length);
/* A new zero-filled array of `length` records of `itemSize` bytes (item type kTYPE_RECORD). */
kFx(kStatus) kArray1_ConstructRecords(kArray1* array, kSize itemSize, kSize length);
/* Re-allocates: item type and length change, the old content is not kept (the new one is zeroed). */
kFx(kStatus) kArray1_Alloc(kArray1 array, kType itemType, kSize length);
/* Wraps foreign memory without copying; destroying the array leaves that memory alone. */
kFx(kStatus) kArray1_Attach(kArray1 array, void* items, kType itemType, kSize length);
/* Sets every byte of the items to zero. */
kFx(kStatus) kArray1_Zero(kArray1 array);
/* Number of items. */
kFx(kSize) kArray1_Count(kArray1 array);
kFx(kSize) kArray1_Length(kArray1 array);
kFx(void*) kArray1_Data(kArray1 array);
/* Size of the item block in bytes. */
kFx(kSize) kArray1_DataSize(kArray1 array);
kFx(kType) kArray1_ItemType(kArray1 array);
kFx(kSize) kArray1_ItemSize(kArray1 array);
/* The item at `index`; null when out of range. */
kFx(void*) kArray1_At(kArray1 array, kSize index);
/* Same as kObject_Destroy (kArray2/3_Destroy too). */
kFx(kStatus) kArray1_Destroy(kArray1 array);

/* ---- kArray2 (25): row-major, length0 = rows, length1 = columns ------------------------------ */

kFx(kStatus) kArray2_Construct(kArray2* array, kType itemType, kSize length0, kSize length1);
kFx(kStatus) kArray2_ConstructRecords(kArray2* array, kSize itemSize, kSize length0, kSize length1);
kFx(kStatus) kArray2_Alloc(kArray2 array, kType itemType, kSize length0, kSize length1);
kFx(kStatus) kArray2_Attach(kArray2 array, void* items, kType itemType, kSize length0, kSize length1);
kFx(kStatus) kArray2_Zero(kArray2 array);
/* Length of dimension 0 (rows) or 1 (columns); 0 for any other dimension. */
kFx(kSize) kArray2_Length(kArray2 array, kSize dimension);
/* Total number of items. */
kFx(kSize) kArray2_Count(kArray2 array);
kFx(void*) kArray2_Data(kArray2 array);
kFx(kSize) kArray2_DataSize(kArray2 array);
kFx(kType) kArray2_ItemType(kArray2 array);
kFx(kSize) kArray2_ItemSize(kArray2 array);
kFx(void*) kArray2_At(kArray2 array, kSize index0, kSize index1);
kFx(kStatus) kArray2_Destroy(kArray2 array);

/* ---- kArray3 (26): row-major ----------------------------------------------------------------- */

kFx(kStatus) kArray3_Construct(kArray3* array, kType itemType, kSize length0, kSize length1, kSize length2);
kFx(kStatus)
    kArray3_ConstructRecords(kArray3* array, kSize itemSize, kSize length0, kSize length1, kSize length2);
kFx(kStatus) kArray3_Alloc(kArray3 array, kType itemType, kSize length0, kSize length1, kSize length2);
kFx(kStatus)
    kArray3_Attach(kArray3 array, void* items, kType itemType, kSize length0, kSize length1, kSize length2);
kFx(kStatus) kArray3_Zero(kArray3 array);
kFx(kSize) kArray3_Length(kArray3 array, kSize dimension);
kFx(kSize) kArray3_Count(kArray3 array);
kFx(void*) kArray3_Data(kArray3 array);
kFx(kSize) kArray3_DataSize(kArray3 array);
kFx(kType) kArray3_ItemType(kArray3 array);
kFx(kSize) kArray3_ItemSize(kArray3 array);
kFx(void*) kArray3_At(kArray3 array, kSize index0, kSize index1, kSize index2);
kFx(kStatus) kArray3_Destroy(kArray3 array);

/* ---- kArrayList (27): growable, contiguous --------------------------------------------------- */

/* A new empty list; the capacity is a hint (0 allowed). */
kFx(kStatus) kArrayList_Construct(kArrayList* list, kType itemType, kSize initialCapacity);
kFx(kStatus) kArrayList_ConstructRecords(kArrayList* list, kSize itemSize, kSize initialCapacity);
/* Two-step form: Create makes a list without an item type, Init gives it one (and empties it). */
kFx(kStatus) kArrayList_Create(kArrayList* list);
kFx(kStatus) kArrayList_Init(kArrayList list, kType itemType, kSize initialCapacity);
/* Appends a copy of the item at `item` (for object lists: the address of the handle).
 * A null `item` appends a zeroed item (a null handle). */
kFx(kStatus) kArrayList_Add(kArrayList list, const void* item);
/* Inserts before `index` (index = count appends). */
kFx(kStatus) kArrayList_Insert(kArrayList list, kSize index, const void* item);
/* Removes the item at `index`, copying it to `item` first when `item` is not null. */
kFx(kStatus) kArrayList_Remove(kArrayList list, kSize index, void* item);
/* Overwrites the item at `index`; a replaced object is neither destroyed nor disposed. */
kFx(kStatus) kArrayList_SetItem(kArrayList list, kSize index, const void* item);
/* The item's slot; null when out of range. */
kFx(void*) kArrayList_At(kArrayList list, kSize index);
kFx(kSize) kArrayList_Count(kArrayList list);
kFx(kSize) kArrayList_Capacity(kArrayList list);
kFx(kType) kArrayList_ItemType(kArrayList list);
kFx(kSize) kArrayList_ItemSize(kArrayList list);
/* The contiguous items (null while empty and unallocated). */
kFx(void*) kArrayList_Data(kArrayList list);
/* Count := 0; object items are not destroyed. */
kFx(kStatus) kArrayList_Clear(kArrayList list);
/* Sets the count; new items are zeroed. Object items cut off are not destroyed. */
kFx(kStatus) kArrayList_Resize(kArrayList list, kSize count);
/* Makes room for `capacity` items. */
kFx(kStatus) kArrayList_Reserve(kArrayList list, kSize capacity);
/* Same as kObject_Destroy: destroys the list only, object items stay alive. */
kFx(kStatus) kArrayList_Destroy(kArrayList list);

/* ---- kQueue: bounded FIFO, not synchronised, not a data object ------------------------------- */

/* A new queue holding at most `capacity` (> 0) items; `reserved` is ignored (pass 0). */
kFx(kStatus) kQueue_Construct(kQueue* queue, kType itemType, kSize capacity, void* reserved);
/* Copies the item in at the back; kERROR_BUSY when the queue is full. */
kFx(kStatus) kQueue_Add(kQueue queue, const void* item);
/* Copies the front item out and removes it; kERROR when the queue is empty. */
kFx(kStatus) kQueue_Remove(kQueue queue, void* item);
/* The front item without removing it; null when empty. */
kFx(void*) kQueue_Peek(kQueue queue);
kFx(kSize) kQueue_Count(kQueue queue);
kFx(kSize) kQueue_Capacity(kQueue queue);
kFx(kType) kQueue_ItemType(kQueue queue);
kFx(kSize) kQueue_ItemSize(kQueue queue);
/* Empties the queue; object items are not destroyed. */
kFx(kStatus) kQueue_Clear(kQueue queue);

/* ---- Collections (kArray1/2/3, kArrayList, type 42 and others) and iterators ----------------- */

/* A new collection of type 42: a growable sequence like kArrayList. */
kFx(kStatus) kCollection_Construct(kCollection* collection, kType itemType, kSize initialCapacity);
kFx(kStatus) kCollection_Add(kCollection collection, const void* item);
/* The item of a type-42 collection at `index`; null when out of range. */
kFx(void*) kCollection_At(kCollection collection, kSize index);
/* A new iterator over any collection; destroy it with kObject_Destroy before the collection. */
kFx(kStatus) kCollection_GetIterator(kObject collection, kIterator* iterator);
kFx(kType) kCollection_ItemType(kObject collection);
kFx(kSize) kCollection_Count(kObject collection);

kFx(kBool) kIterator_HasNext(kIterator iterator);
/* The next item (for object items: the slot holding the handle); null at the end. */
kFx(void*) kIterator_Next(kIterator iterator);

CORRA_EXTERN_C_END

#endif
