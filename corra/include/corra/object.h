/*
 * Corra: library lifetime, memory, console output, the object model and the
 * behaviour shared by data objects (label, clone, dispose).
 */
#ifndef CORRA_OBJECT_H
#define CORRA_OBJECT_H

#include <corra/types.h>
#include <stdarg.h>

CORRA_EXTERN_C_BEGIN

/* Library lifetime; counted, and every other call also works without it. */
kFx(kStatus) Corra_Initialize(void);
kFx(kStatus) Corra_Terminate(void);

/* Memory blocks: zero-filled; may cross module boundaries. `mem` is a void** out-parameter. */
kFx(kStatus) kMalloc(kSize size, void* mem);
kFx(kStatus) kFree(void* mem);
kFx(kStatus) kMemcpy(void* dest, const void* src, kSize size);
kFx(kStatus) kMemset(void* dest, k8u fill, kSize size);

/* Heap accounting: the number of live kMalloc blocks and Corra objects made while accounting is on. */
kFx(k64u) kHeap_AllocateCount(void);
kFx(kStatus) kHeap_EnableAccounting(void);
kFx(kStatus) kHeap_DisableAccounting(void);

/* Console output and bounded formatting (always terminated; a cut text is still kOK). */
kFx(kStatus) kPrintf(const kChar* format, ...) kPRINTF_FORMAT(1, 2);
kFx(kStatus) kStrPrintf(kChar* dest, kSize capacity, const kChar* format, ...) kPRINTF_FORMAT(3, 4);
kFx(kStatus) kStrPrintfV(kChar* dest, kSize capacity, const kChar* format, va_list args) kPRINTF_FORMAT(3, 0);
/* Copies at most capacity-1 characters and terminates; kERROR_PARAMETER when the text was cut. */
kFx(kStatus) kStrCopy(kChar* dest, kSize capacity, const kChar* src);

/* Object model. */
kFx(kType) kObject_Type(kObject obj);
kFx(kBool) kObject_Is(kObject obj, kType type);
kFx(kStatus) kObject_Destroy(kObject obj);
kFx(kStatus) kDestroy(kObject* obj);

/* Type records. */
kFx(kSize) kType_Size(kType type);
kFx(kBool) kType_IsValue(kType type);
kFx(kBool) kType_IsObject(kType type);
kFx(kStatus) kType_Name(kType type, kChar* name, kSize capacity);
/* True when `type` is `base` or derives from it. */
kFx(kBool) kType_Is(kType type, kType base);

/* Data objects. */
kFx(const kChar*) kData_Label(kObject data);
kFx(kStatus) kData_SetLabel(kObject data, const kChar* label);
kFx(kStatus) kData_Clone(kObject* clone, kObject source);
kFx(kStatus) kData_Dispose(kObject data);

CORRA_EXTERN_C_END

#endif
