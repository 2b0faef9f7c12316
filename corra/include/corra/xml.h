/*
 * Corra: XML documents.
 *
 * Items (kXmlItem) are element handles owned by their document; they stay valid until the element
 * or the document goes. A child PATH names nested elements joined by '\' ("VideoMode\Sensor"); each
 * step takes the first child of that name. A missing element or attribute, an unparsable or
 * out-of-range number, or a text that does not fit the caller's buffer fails with kERROR_PARAMETER.
 * Numbers are written in decimal; 64-bit floats are written so that they read back exactly.
 *
 * Documents that carry a DOCTYPE are refused, entities other than the five predefined ones and
 * character references are never expanded, and elements nested deeper than kXML_MAX_DEPTH are
 * refused (kERROR_PARAMETER).
 */
#ifndef CORRA_XML_H
#define CORRA_XML_H

#include <corra/types.h>

CORRA_EXTERN_C_BEGIN

typedef struct kXmlItemOpaque* kXmlItem;

#define kXML_MAX_DEPTH 256
/* Largest document read from a file or text. */
#define kXML_MAX_SIZE ((kSize)64 << 20)

/* An empty document (no root). */
kFx(kStatus) kXml_Construct(kXml* xml);
/* Constructs a document from a file; on failure `*xml` is null. */
kFx(kStatus) kXml_Load(kXml* xml, const kChar* fileName);
/* Saves the document; the file is replaced only once the whole text is written. */
kFx(kStatus) kXml_Save(kXml xml, const kChar* fileName);
/* Constructs a document from NUL-terminated text; on failure `*xml` is null. */
kFx(kStatus) kXml_FromText(kXml* xml, const kChar* text);
/* Replaces the content of `text` (a kString) with the document's text. */
kFx(kStatus) kXml_ToString(kXml xml, kString text);
/* Copies the document's text, terminated, into `text`; kERROR_PARAMETER when it does not fit.
 * `length` (may be null) receives the text length without terminator, even on that failure. */
kFx(kStatus) kXml_ToText(kXml xml, kChar* text, kSize capacity, kSize* length);
/* Removes all content. */
kFx(kStatus) kXml_Clear(kXml xml);

/* The root element; null when the document is empty. */
kFx(kXmlItem) kXml_Root(kXml xml);
/* Deep copy of `srcItem` into `dst`: as the new root (replacing all content) when `dstParent` is
 * null, else appended under `dstParent`. `newItem` (may be null) receives the copy. */
kFx(kStatus) kXml_Copy(kXml dst, kXmlItem dstParent, kXml src, kXmlItem srcItem, kXmlItem* newItem);
/* Appends an element `name` under `parent`, or makes it the root when `parent` is null (an existing
 * root is replaced). */
kFx(kStatus) kXml_AddItem(kXml xml, kXmlItem parent, const kChar* name, kXmlItem* item);
/* Removes `item` and everything under it. */
kFx(kStatus) kXml_DeleteItem(kXml xml, kXmlItem item);
/* The element at `path` under `parent` (under the root's level when `parent` is null, so the root
 * itself is found by its name); null when missing. */
kFx(kXmlItem) kXml_Child(kXml xml, kXmlItem parent, const kChar* path);
/* First child element and next sibling element, in document order; null at the end. */
kFx(kXmlItem) kXml_FirstChild(kXml xml, kXmlItem parent);
kFx(kXmlItem) kXml_NextSibling(kXml xml, kXmlItem item);
/* The element's name ("" for null). */
kFx(const kChar*) kXml_ItemName(kXml xml, kXmlItem item);
/* The element's own text. */
kFx(kStatus) kXml_ItemText(kXml xml, kXmlItem item, kChar* text, kSize capacity);
kFx(kStatus) kXml_SetItemText(kXml xml, kXmlItem item, const kChar* text);

/* Typed values of the element at `path` under `parent`. */
kFx(kStatus) kXml_Child32u(kXml xml, kXmlItem parent, const kChar* path, k32u* value);
kFx(kStatus) kXml_Child32s(kXml xml, kXmlItem parent, const kChar* path, k32s* value);
kFx(kStatus) kXml_Child64u(kXml xml, kXmlItem parent, const kChar* path, k64u* value);
kFx(kStatus) kXml_Child64s(kXml xml, kXmlItem parent, const kChar* path, k64s* value);
kFx(kStatus) kXml_Child64f(kXml xml, kXmlItem parent, const kChar* path, k64f* value);
kFx(kStatus) kXml_ChildText(kXml xml, kXmlItem parent, const kChar* path, kChar* text, kSize capacity);

/* Set the value of the element at `path`, creating missing elements (appended) on the way. */
kFx(kStatus) kXml_SetChild32u(kXml xml, kXmlItem parent, const kChar* path, k32u value);
kFx(kStatus) kXml_SetChild32s(kXml xml, kXmlItem parent, const kChar* path, k32s value);
kFx(kStatus) kXml_SetChild64u(kXml xml, kXmlItem parent, const kChar* path, k64u value);
kFx(kStatus) kXml_SetChild64s(kXml xml, kXmlItem parent, const kChar* path, k64s value);
kFx(kStatus) kXml_SetChild64f(kXml xml, kXmlItem parent, const kChar* path, k64f value);
kFx(kStatus) kXml_SetChildText(kXml xml, kXmlItem parent, const kChar* path, const kChar* text);

/* Attributes of `item`. */
kFx(kStatus) kXml_Attr32u(kXml xml, kXmlItem item, const kChar* name, k32u* value);
kFx(kStatus) kXml_SetAttr32u(kXml xml, kXmlItem item, const kChar* name, k32u value);
kFx(kStatus) kXml_Attr32s(kXml xml, kXmlItem item, const kChar* name, k32s* value);
kFx(kStatus) kXml_SetAttr32s(kXml xml, kXmlItem item, const kChar* name, k32s value);
kFx(kStatus) kXml_AttrText(kXml xml, kXmlItem item, const kChar* name, kChar* text, kSize capacity);
kFx(kStatus) kXml_SetAttrText(kXml xml, kXmlItem item, const kChar* name, const kChar* text);

CORRA_EXTERN_C_END

#endif
