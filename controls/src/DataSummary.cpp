/*
 * Builds the text lines in one pass: a headline with the type and label, then a size line or
 * string text chosen by the object's type. For one-dimensional containers it goes on to walk an
 * iterator and turn the leading items into text. The helpers answer a failed lookup or conversion
 * with a substitute or by leaving the entry out, so one bad value does not stop the summary.
 */
#include "DataSummary.h"

#include "PropertyCatalogue.h"

#include <algorithm>

namespace vexal {
namespace {

// A type whose name lookup fails is shown by its number, so the headline and size lines still have
// something to print.
QString typeName(kType type)
{
    char name[32] = "";
    if (!kSUCCESS(kType_Name(type, name, sizeof name)))
        return QStringLiteral("type %1").arg(type);
    return QString::fromUtf8(name);
}

/* "x=1.000000 y=2.000000" for a record, the value's text for a plain value. */
QString itemText(kType type, const void* item, kSize itemSize)
{
    char text[kVALUE_CELL_CAPACITY];
    // Zero fields marks a plain value, which is converted whole; a failed conversion gives "?".
    const k32u fields = FieldCount(type);
    if (fields == 0)
        return kSUCCESS(ValueToString(type, item, itemSize, text, sizeof text)) ? QString::fromUtf8(text)
                                                                                : QStringLiteral("?");
    // A record that extends past the item's bytes is refused here, before a field address is
    // formed from it.
    if (ValueExtent(type) > itemSize)
        return QStringLiteral("?");
    QStringList parts;
    for (k32u f = 0; f < fields; ++f) {
        const char* field = static_cast<const char*>(FieldValueAt(type, item, f));
        // The field's distance from the item start limits what the conversion may read: a field at
        // offset 8 of a 24-byte item gets 16 bytes. A field that fails to convert is left out.
        const kSize offset = static_cast<kSize>(field - static_cast<const char*>(item));
        if (kSUCCESS(ValueToString(FieldTypeAt(type, f), field, itemSize - offset, text, sizeof text)))
            parts << QStringLiteral("%1=%2").arg(
                QLatin1String(FieldNameAt(type, f)), QString::fromUtf8(text));
    }
    return parts.join(QLatin1Char(' '));
}

void describeItems(QStringList& lines, kObject list, kType itemType, kSize itemSize, kSize count)
{
    // Without a known type and a nonzero size the items can't be read, so the summary ends with
    // the count line.
    if (!IsTypeKnown(itemType) || itemSize == 0)
        return;
    kIterator it = nullptr;
    if (!kSUCCESS(kCollection_GetIterator(list, &it)))
        return;
    const kSize shown = std::min(count, kSUMMARY_MAX_ITEMS);
    for (kSize i = 0; i < shown; ++i) {
        const void* item = kIterator_Next(it);
        // An iterator that ends early leaves the loop rather than the function, so it is still
        // destroyed below.
        if (!item)
            break;
        lines << QStringLiteral("[%1] %2").arg(i).arg(itemText(itemType, item, itemSize));
    }
    // With 20 items, 16 are listed and this line reads "... 4 more".
    if (count > shown)
        lines << QStringLiteral("... %1 more").arg(count - shown);
    kObject_Destroy(it);
}

} // namespace

QStringList SummariseData(kObject data)
{
    QStringList lines;
    if (!data)
        return lines;
    const kType type = kObject_Type(data);
    QString head = typeName(type);
    const char* label = kData_Label(data);
    if (label && *label)
        head += QStringLiteral(" \"%1\"").arg(QString::fromUtf8(label));
    lines << head;

    switch (type) {
    case kTYPE_ARRAY1:
    case kTYPE_ARRAY_LIST:
    case kTYPE_COLLECTION: {
        const kType item = kCollection_ItemType(data);
        const kSize count = kCollection_Count(data);
        // The two array kinds report their own item size; a general collection has to take it from
        // the item type.
        const kSize size = type == kTYPE_ARRAY1 ? kArray1_ItemSize(data)
            : type == kTYPE_ARRAY_LIST          ? kArrayList_ItemSize(data)
                                                : kType_Size(item);
        lines << QStringLiteral("%1 items of %2").arg(count).arg(typeName(item));
        describeItems(lines, data, item, size, count);
        break;
    }
    case kTYPE_ARRAY2:
        lines << QStringLiteral("%1 x %2 items of %3")
                     .arg(kArray2_Length(data, 0))
                     .arg(kArray2_Length(data, 1))
                     .arg(typeName(kArray2_ItemType(data)));
        break;
    case kTYPE_ARRAY3:
        lines << QStringLiteral("%1 x %2 x %3 items of %4")
                     .arg(kArray3_Length(data, 0))
                     .arg(kArray3_Length(data, 1))
                     .arg(kArray3_Length(data, 2))
                     .arg(typeName(kArray3_ItemType(data)));
        break;
    case kTYPE_IMAGE:
        lines << QStringLiteral("%1 x %2 pixels of %3")
                     .arg(kImage_Width(data))
                     .arg(kImage_Height(data))
                     .arg(typeName(kImage_PixelType(data)));
        break;
    case kTYPE_STRING: {
        // The length is passed explicitly, so the conversion doesn't depend on a terminator. The
        // text is then cut to its first 16 lines.
        const QString text
            = QString::fromUtf8(kString_Chars(data), static_cast<qsizetype>(kString_Length(data)));
        lines << text.split(QLatin1Char('\n')).mid(0, static_cast<qsizetype>(kSUMMARY_MAX_ITEMS));
        break;
    }
    default:
        break;
    }
    return lines;
}

} // namespace vexal
