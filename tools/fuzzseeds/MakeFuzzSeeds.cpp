// Writes the fuzz targets' seeds into their corpus folders under the source folder given:
// for the serializer one object of every data type, arrays of every item type and one graphic
// per record kind (texts of 7, 8 and 9 characters among them); view files; capture files;
// backup packages; the records a Restore leaves; control replies for each reply layout; the
// health and upgrade links' replies; results for each of the plug-in's modes; and JPEG pictures
// of each kind the image display meets. Run it again when a type, kind or command is added.
#include "CaptureWriter.h"
#include "Crc32.h"
#include "RestoreRecord.h"
#include "WireProtocol.h"

#include <corra/corra.h>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<k8u>;

// Set once by main before any writer runs. The writers append paths starting with a slash, so a
// relative folder is taken from the current directory.
std::string g_folder;
// Counts calls of saveBytes that succeeded. A path saved twice would count twice, so seed names
// have to differ within a corpus folder for the total to equal the files on disk.
int g_written = 0;

// Writes one seed file, or ends the program with status 1. Opening with "wb" replaces an older
// seed of the same name, so a second run refreshes the corpus, but a seed whose name is no longer
// generated stays on disk. fopen creates no folders, so the corpus folder must already exist.
void saveBytes(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // The null test comes first so that fwrite is not called without a file. Empty `bytes` still
    // pass: fwrite returns 0, which equals the size, and an empty file is left.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot save %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(file);
    ++g_written;
}

// The serialised bytes of `objects`, one after the other; the objects are disposed of.
Bytes serialised(std::initializer_list<kObject> objects)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    // The serializer writes into `memory`, so the memory object is made first and handed to it.
    kMemory_Construct(&memory, nullptr, 0);
    kSerializer_Construct(&serializer, memory);
    for (kObject object : objects) {
        // Library calls report success with a status above zero, the convention the other checks
        // here follow too. A failed write ends the run rather than leaving a seed that is cut
        // short.
        if (kSerializer_Write(serializer, object) <= 0) {
            std::fprintf(stderr, "cannot write a seed object\n");
            std::exit(1);
        }
        // The handle is given up as soon as its bytes are written. Callers pass their objects in
        // and must not use them afterwards; a seed needed for two files has to be built twice.
        kData_Dispose(object);
    }
    // `data` points into the memory object's own storage, so the bytes are copied out before that
    // object is destroyed. The serializer goes before the memory it was built on.
    const auto* data = static_cast<const k8u*>(kMemory_Data(memory));
    Bytes bytes(data, data + kMemory_Length(memory));
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return bytes;
}

// Saves a single object as a whole stream in the serializer's corpus and disposes of it by way of
// serialised. For example, the name "string-empty" becomes
// corra/fuzz/corpus/serializer/string-empty.kdat under the source folder.
void save(const std::string& name, kObject object)
{
    saveBytes(g_folder + "/corra/fuzz/corpus/serializer/" + name + ".kdat", serialised({ object }));
}

// Fills `size` bytes with a small counting pattern, so seeds are not all zeros.
void pattern(void* data, kSize size)
{
    auto* bytes = static_cast<k8u*>(data);
    // Byte i becomes i * 7 + 1 modulo 256: 1, 8, 15, 22 and so on, wrapping at i = 37, where 260
    // is stored as 4. The first zero byte comes at i = 73 (512). The values depend on the position
    // alone, so seeds come out the same on each run. A size of 0 touches nothing.
    for (kSize i = 0; i < size; ++i)
        bytes[i] = static_cast<k8u>(i * 7 + 1);
}

// Makes a string inside an expression, so that it can be passed straight to a container, a message
// or save. The caller gets the handle and has to hand it on or dispose of it.
kString text(const char* value)
{
    kString s = nullptr;
    kString_Construct(&s, value);
    return s;
}

// The types arrays() walks; a new item type gets its container seeds by being added here. Types
// whose items are handles, such as kTYPE_OBJECT, must stay out, because pattern() would fill their
// slots with bytes that are no valid handle. File names carry the type's number, not its place in
// this list, so the order is free.
const kType kItemTypes[] = { kTYPE_8U, kTYPE_8S, kTYPE_16U, kTYPE_16S, kTYPE_32U, kTYPE_32S, kTYPE_32F,
    kTYPE_64U, kTYPE_64S, kTYPE_64F, kTYPE_BOOL, kTYPE_BYTE, kTYPE_CHAR, kTYPE_SIZE, kTYPE_POINT16S,
    kTYPE_POINT32S, kTYPE_POINT32F, kTYPE_POINT3D32S, kTYPE_POINT64F, kTYPE_RECT32S, kTYPE_RECT32F,
    kTYPE_RECT64F, kTYPE_ROTATED_RECT32S, kTYPE_ROTATED_RECT32F, kTYPE_TEXT16, kTYPE_TEXT32, kTYPE_TEXT64,
    kTYPE_TEXT128, kTYPE_TEXT256, kTYPE_COLOR, kTYPE_RGB, kTYPE_ARGB, kTYPE_SPOT, kTYPE_SPOT_SUMS, kTYPE_SUMS,
    kTYPE_CENTRES, kTYPE_DISTRIBUTION, kTYPE_STAMP, kTYPE_SPOT_WIDTH };

// Makes up to four containers for each item type, then the special cases by hand. A type that one
// of the containers refuses is passed over without a message, so a missing seed shows up only as a
// smaller total at the end.
void arrays()
{
    for (kType type : kItemTypes) {
        const std::string suffix = std::to_string(type);
        kArray1 a1 = nullptr;
        if (kArray1_Construct(&a1, type, 2) > 0) {
            pattern(kArray1_Data(a1), kArray1_DataSize(a1));
            save("array1-" + suffix, a1);
        }
        kArray2 a2 = nullptr;
        if (kArray2_Construct(&a2, type, 2, 2) > 0) {
            // Two by two makes 4 items, and the byte count is worked out from the item size. The
            // three-dimensional array below holds 1 * 2 * 2, again 4 items. If the dimensions
            // change, this factor has to change with them, or pattern() writes past the data.
            pattern(kArray2_Data(a2), 4 * kArray2_ItemSize(a2));
            save("array2-" + suffix, a2);
        }
        kArray3 a3 = nullptr;
        if (kArray3_Construct(&a3, type, 1, 2, 2) > 0) {
            pattern(kArray3_Data(a3), 4 * kArray3_ItemSize(a3));
            save("array3-" + suffix, a3);
        }
        kArrayList list = nullptr;
        if (kArrayList_Construct(&list, type, 2) > 0) {
            // The list takes an item by address, so one buffer of exactly the type's size serves
            // for both adds, and the two items are equal.
            std::vector<k8u> item(kType_Size(type));
            pattern(item.data(), item.size());
            kArrayList_Add(list, item.data());
            kArrayList_Add(list, item.data());
            save("list-" + suffix, list);
        }
    }
    // Containers of objects, and of nothing.
    kArray1 objects = nullptr;
    // Slots 0 and 2 receive strings and slot 1 is left as the constructor made it, so the stream
    // has an unassigned slot between two assigned ones. The handles are stored directly in the
    // slots.
    kArray1_Construct(&objects, kTYPE_OBJECT, 3);
    *static_cast<kObject*>(kArray1_At(objects, 0)) = text("first");
    *static_cast<kObject*>(kArray1_At(objects, 2)) = text("");
    save("array1-objects", objects);
    kArrayList list = nullptr;
    kArrayList_Construct(&list, kTYPE_OBJECT, 2);
    kObject item = text("item");
    // Items of an object list are handles, so the address passed is that of the handle variable,
    // not the object's own.
    kArrayList_Add(list, &item);
    kData_SetLabel(list, "DataItems");
    save("list-objects", list);
    kCollection collection = nullptr;
    kCollection_Construct(&collection, kTYPE_32S, 2);
    const k32s values[] = { 5, -6 };
    kCollection_Add(collection, &values[0]);
    kCollection_Add(collection, &values[1]);
    save("collection-32s", collection);
    kArray1 empty = nullptr;
    // Zero items of a plain type: the stream has a type and a length but no item data.
    kArray1_Construct(&empty, kTYPE_16S, 0);
    save("array1-empty", empty);
    kArray3 hollow = nullptr;
    // The dimensions are 0, 1,048,576 and 2. Their product is 0, so no item data follows, yet one
    // length is large. This reaches code that loops over or multiplies the dimensions one by one.
    kArray3_Construct(&hollow, kTYPE_16S, 0, kSize(1) << 20, 2);
    save("array3-empty-long", hollow);
}

void strings()
{
    save("string-empty", text(""));
    save("string-view-header", text("Tavin view file 1.0"));
    kString labelled = text("value");
    // The same kind of object as the others, but with a label set, so the stream also carries
    // label text.
    kData_SetLabel(labelled, "label");
    save("string-labelled", labelled);
}

void results()
{
    kResult result = nullptr;
    // The last two arguments, 5 and 2, are the numbers of attributes and items, and match the
    // indexes filled in below (0 to 4, and 0 to 1).
    kResult_Construct(&result, 1000, 5, 2);
    // Gives -20, -9, 2, 13 and 24, so both signs occur. The index is made signed before the
    // arithmetic, since 0 - 20 on an unsigned index would wrap.
    for (kSize i = 0; i < 5; ++i)
        kResult_SetAttr(result, i, k64s(i) * 11 - 20);
    kArray1 stamp = nullptr;
    kArray1_Construct(&stamp, kTYPE_STAMP, 1);
    pattern(kArray1_Data(stamp), kArray1_DataSize(stamp));
    // The stamp array is handed to the result and not disposed of here; from now on it is written
    // as part of the result.
    kResult_SetItem(result, 0, stamp);
    kArray3 profile = nullptr;
    kArray3_Construct(&profile, kTYPE_16S, 1, 3, 2);
    // 1 * 3 * 2 is 6 samples of two bytes each, so 12 bytes are filled.
    pattern(kArray3_Data(profile), 6 * 2);
    kResult_SetItem(result, 1, profile);
    save("result-profile", result);

    kResult nested = nullptr;
    // A result with no attributes whose one item is another result, so reading it calls for
    // reading a result within a result. The inner one has one attribute, left unset, and no items.
    kResult_Construct(&nested, 7, 0, 1);
    kResult inner = nullptr;
    kResult_Construct(&inner, 8, 1, 0);
    kResult_SetItem(nested, 0, inner);
    save("result-nested", nested);

    const kStamp stamp2 { 5, 5120, 20, 25, 1 };
    kMsg message = nullptr;
    kMsg_Construct(&message, &stamp2, text("payload"));
    save("msg-string", message);
    kMsg bare = nullptr;
    // A message without a payload, the counterpart of the one above that carries a string.
    kMsg_Construct(&bare, &stamp2, nullptr);
    save("msg-null", bare);
}

void images()
{
    const kType pixels[] = { kTYPE_8U, kTYPE_RGB, kTYPE_ARGB, kTYPE_COLOR, kTYPE_16S, kTYPE_32F };
    for (kType type : pixels) {
        kImage image = nullptr;
        if (kImage_Construct(&image, type, 3, 2) > 0) {
            // The stride is the byte length of a row with any padding, so stride times the 2 rows
            // fills the padding as well as the pixels. Counting 3 pixels a row instead would leave
            // later rows partly unfilled wherever rows are padded.
            pattern(kImage_Data(image), kImage_Stride(image) * 2);
            save("image-" + std::to_string(type), image);
        }
    }
}

// One graphic per record kind, with the resources the kind refers to.
void graphics()
{
    // Pairs a seed's name with the call that adds its record. All the calls take the same four
    // resource ids, whether they use them or not, so the loop below can treat the kinds alike. The
    // lambdas capture nothing, which is what lets them convert to a plain function pointer.
    struct Kind {
        const char* name;
        kStatus (*draw)(kGraphic graphic, k32s pen, k32s brush, k32s font, k32s marker);
    };
    const Kind kinds[] = {
        { "polyline32s",
            [](kGraphic g, k32s pen, k32s, k32s, k32s) {
                // The null last argument means no pointer to the new record's points is asked for,
                // so they stay as the library set them. layeredPlot passes an address in the same
                // place and fills the points in.
                return kGraphic_DrawPolyline32s(g, pen, 3, nullptr);
            } },
        { "polyline32f",
            [](kGraphic g, k32s pen, k32s, k32s, k32s) {
                return kGraphic_DrawPolyline32f(g, pen, 3, nullptr);
            } },
        { "polygon32s",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawPolygon32s(g, pen, brush, 3, nullptr);
            } },
        { "polygon32f",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawPolygon32f(g, pen, brush, 3, nullptr);
            } },
        { "rects32s",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawRects32s(g, pen, brush, 2, nullptr);
            } },
        { "rects32f",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawRects32f(g, pen, brush, 2, nullptr);
            } },
        { "ellipses32s",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawEllipses32s(g, pen, brush, 2, nullptr);
            } },
        { "ellipses32f",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawEllipses32f(g, pen, brush, 2, nullptr);
            } },
        { "rotated-rects32s",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawRotatedRects32s(g, pen, brush, 2, nullptr);
            } },
        { "rotated-rects32f",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawRotatedRects32f(g, pen, brush, 2, nullptr);
            } },
        { "rotated-ellipses32s",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawRotatedEllipses32s(g, pen, brush, 2, nullptr);
            } },
        { "rotated-ellipses32f",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s) {
                return kGraphic_DrawRotatedEllipses32f(g, pen, brush, 2, nullptr);
            } },
        { "points32s",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s marker) {
                return kGraphic_DrawPoints32s(g, pen, brush, marker, 3, nullptr);
            } },
        { "points32f",
            [](kGraphic g, k32s pen, k32s brush, k32s, k32s marker) {
                return kGraphic_DrawPoints32f(g, pen, brush, marker, 3, nullptr);
            } },
        { "string32s-7",
            [](kGraphic g, k32s, k32s brush, k32s font, k32s) {
                // With the terminator, texts of 7, 8 and 9 characters take 8, 9 and 10 bytes,
                // which puts them just below, at and just past eight characters. The
                // floating-point string record below gets the same three lengths.
                return kGraphic_DrawString32s(g, font, brush, 1, 2, 0, 0, "abcdefg");
            } },
        { "string32s-8",
            [](kGraphic g, k32s, k32s brush, k32s font, k32s) {
                return kGraphic_DrawString32s(g, font, brush, 1, 2, 0, 0, "abcdefgh");
            } },
        { "string32s-9",
            [](kGraphic g, k32s, k32s brush, k32s font, k32s) {
                return kGraphic_DrawString32s(g, font, brush, 1, 2, 0, 0, "abcdefghi");
            } },
        { "string32f-7",
            [](kGraphic g, k32s, k32s brush, k32s font, k32s) {
                return kGraphic_DrawString32f(g, font, brush, 1, 2, 0, 0, "abcdefg");
            } },
        { "string32f-8",
            [](kGraphic g, k32s, k32s brush, k32s font, k32s) {
                return kGraphic_DrawString32f(g, font, brush, 1, 2, 0, 0, "abcdefgh");
            } },
        { "string32f-9",
            [](kGraphic g, k32s, k32s brush, k32s font, k32s) {
                return kGraphic_DrawString32f(g, font, brush, 1, 2, 0, 0, "abcdefghi");
            } },
        { "string32s-empty",
            [](kGraphic g, k32s, k32s brush, k32s font, k32s) {
                // An empty text at the origin: a record whose text has no characters at all.
                return kGraphic_DrawString32s(g, font, brush, 0, 0, 0, 0, "");
            } },
        { "image32s",
            [](kGraphic g, k32s, k32s, k32s, k32s) {
                const kRect32s rect { 0, 0, 4, 2 };
                return kGraphic_DrawImage32s(g, kTYPE_8U, 4, 2, &rect, nullptr);
            } },
        { "image32f",
            [](kGraphic g, k32s, k32s, k32s, k32s) {
                const kRect32f rect { 0, 0, 2, 2 };
                return kGraphic_DrawImage32f(g, kTYPE_ARGB, 2, 2, &rect, nullptr);
            } },
    };
    for (const Kind& kind : kinds) {
        kGraphic graphic = nullptr;
        k32s brush = 0, pen = 0, font = 0, marker = 0;
        kGraphic_Construct(&graphic);
        kGraphic_AddSolidBrush(graphic, 0xFF102030u, &brush);
        // The pen is made from the brush, so the brush has to be added first for its id to be
        // known. Each add stores the new id in the variable it is given, and the draw call needs
        // all four filled in.
        kGraphic_AddPenOfBrush(graphic, brush, 1.5f, &pen);
        kGraphic_AddFont(graphic, 1, 1, 9.0f, &font);
        kGraphic_AddMarker(graphic, 0, 4.0f, &marker);
        // Unlike a refused array type, a refused record ends the run, and the message names the
        // kind. A graphic saved without its record would look like a seed for a kind it doesn't
        // hold.
        if (kind.draw(graphic, pen, brush, font, marker) <= 0) {
            std::fprintf(stderr, "cannot draw %s\n", kind.name);
            std::exit(1);
        }
        save(std::string("graphic-") + kind.name, graphic);
    }
    kGraphic resources = nullptr;
    kGraphic_Construct(&resources);
    // Nothing is drawn with this pen, so its id isn't asked for. The graphic has a resource but no
    // record.
    kGraphic_AddPen(resources, 0xFFFFFFFFu, 2.0f, nullptr);
    save("graphic-resources-only", resources);

    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    kPlot_SetTitles(plot, "Ranges", "X(mm)", "Z(mm)");
    kGraphic inPlot = nullptr;
    // The plot makes the graphic and lends out its handle. Records are drawn straight into it, and
    // it is saved as part of the plot, so it must not be passed to save by itself.
    kPlot_AddGraphic(plot, "Line 0", &inPlot);
    // No pen was added to this graphic, so pen 0 refers to none made here; the graphics above name
    // resources they added.
    kGraphic_DrawPolyline32f(inPlot, 0, 2, nullptr);
    save("plot-graphic", plot);
}

// Makes an empty, labelled list with a starting capacity of 2. viewFiles adds to two such lists
// and writes two others as they are.
kObject list(kType itemType, const char* label)
{
    kArrayList made = nullptr;
    kArrayList_Construct(&made, itemType, 2);
    kData_SetLabel(made, label);
    return made;
}

// A view file is three objects in a row: a header string, the list of view types and the list of
// view objects. The seeds vary these parts: two views, no views, and another header with nothing
// after it.
void viewFiles()
{
    const std::string folder = g_folder + "/client/fuzz/corpus/view_file/";
    // Two views: an image and a plot, as "Save View" writes them.
    kArrayList types = list(kTYPE_32S, "Types");
    kArrayList items = list(kTYPE_OBJECT, "DataItems");
    // The type numbers stored for the two views: 2 goes with the image, 5 with the plot.
    const k32s imageView = 2, plotView = 5;
    kImage image = nullptr;
    kImage_Construct(&image, kTYPE_8U, 4, 3);
    kData_SetLabel(image, "Image 0");
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    kData_SetLabel(plot, "S/N1001 Prof.");
    // The lists are matched by position, so each view adds one entry to both, in the same order:
    // types[0] = 2 describes items[0], the image, and types[1] = 5 describes items[1], the plot.
    kArrayList_Add(types, &imageView);
    kArrayList_Add(items, &image);
    kArrayList_Add(types, &plotView);
    kArrayList_Add(items, &plot);
    saveBytes(folder + "two-views.kview",
        serialised({ [] {
                        kString s = nullptr;
                        kString_Construct(&s, "TavinView1");
                        return s;
                    }(),
            types, items }));
    // No views, and a file of another kind.
    saveBytes(folder + "empty.kview",
        serialised({ [] {
                        kString s = nullptr;
                        kString_Construct(&s, "TavinView1");
                        return s;
                    }(),
            list(kTYPE_32S, "Types"), list(kTYPE_OBJECT, "DataItems") }));
    // The header differs from the one above in its last character alone, and neither list follows
    // it.
    saveBytes(folder + "other-header.kview", serialised({ [] {
        kString s = nullptr;
        kString_Construct(&s, "TavinView2");
        return s;
    }() }));
}

void captureFiles()
{
    const std::string folder = g_folder + "/simulator/fuzz/corpus/data_file/";
    // These two files are written by WriteStream itself and not by saveBytes, so the total printed
    // at the end does not include them.
    capture::WriteStream(folder + "results.kdat", 3, 10000, 16, 1);
    capture::WriteStream(folder + "video.kdat", 2, 33000, 64, 4);
    // Messages of every data style: a result, a byte array and a string, with a non-message between.
    const kStamp stamp { 1, 1024, 20, 25, 0 };
    kMsg result = nullptr;
    kMsg_Construct(&result, &stamp, capture::MakeResult(7, 1, 8));
    kArray1 bytes = nullptr;
    kArray1_Construct(&bytes, kTYPE_BYTE, 5);
    kMsg raw = nullptr;
    kMsg_Construct(&raw, &stamp, bytes);
    kString other = nullptr;
    kString_Construct(&other, "not a message");
    kString text = nullptr;
    kString_Construct(&text, "text");
    kMsg textual = nullptr;
    kMsg_Construct(&textual, &stamp, text);
    // The plain string stands third, with a message after it, so reading has to go on past an
    // object of the wrong kind to reach the last message.
    saveBytes(folder + "mixed.kdat", serialised({ result, raw, other, textual }));
}

// Builds an archive in memory from name and content pairs, in the order given, and returns its
// bytes. Content is passed with its length, so it may hold zero bytes. As in serialised, the bytes
// are copied before the memory object that holds them is destroyed.
Bytes package(std::initializer_list<std::pair<const char*, std::string>> entries)
{
    kArchive archive = nullptr;
    kArchive_Construct(&archive);
    for (const auto& [name, data] : entries)
        kArchive_AddData(archive, data.data(), data.size(), name, nullptr);
    kMemory memory = nullptr;
    kMemory_Construct(&memory, nullptr, 0);
    kArchive_Write(archive, memory);
    const auto* data = static_cast<const k8u*>(kMemory_Data(memory));
    Bytes bytes(data, data + kMemory_Length(memory));
    kObject_Destroy(memory);
    kObject_Destroy(archive);
    return bytes;
}

void backupPackages()
{
    const std::string folder = g_folder + "/simulator/fuzz/corpus/backup_package/";
    const char* manifest = R"(<?xml version="1.0"?><Backup schemaVersion="1"/>)";
    // Entry names use a backslash between folder and file; the doubled one in the source is a
    // single character in the package.
    saveBytes(folder + "two-files.pkg",
        package({ { "manifest.xml", manifest }, { "storage\\Settings.xml", "<SensorGroups/>" },
            { "storage\\Calibration.xml", "calibration" } }));
    saveBytes(folder + "manifest-only.pkg", package({ { "manifest.xml", manifest } }));
    // Beside the manifest, the entries have a name with a leading underscore, the name Id.xml, and
    // a folder other than storage.
    saveBytes(folder + "skipped-names.pkg",
        package({ { "manifest.xml", manifest }, { "storage\\_scratch", "x" }, { "storage\\Id.xml", "<Id/>" },
            { "other\\file", "y" } }));
}

// Records of a Restore stopped part-way, naming the files the fuzz target lays out, with what
// each new and old file holds there: going forward and being taken back, with a file whose staged
// copy is already placed (B), one whose staged name is a link to a file outside (D), one whose old
// file is not yet kept aside or whose name holds a file written since (Keep.txt), and none at
// all; a record of old files kept aside; and records of the first form, which hold no contents.
void restoreRecords()
{
    const std::string folder = g_folder + "/simulator/fuzz/corpus/restore_record/";
    // Describes a file by its length and checksum, taken from the text itself. "new A" and "old A"
    // are both 5 bytes long, so it is the checksum that tells them apart. The texts must equal
    // what the fuzz target puts in its files, or the record describes files that are not there.
    auto content = [](const char* bytes) {
        return RestoreContent { true, std::strlen(bytes), Crc32(bytes, std::strlen(bytes)) };
    };
    // Neither version nor direction is set before the first save, so forward.rec carries the
    // defaults of a new record.
    RestoreRecord record;
    // Each entry has the file's name, its staged name, the name its old copy is kept under, and
    // then the new and the old content. C.xml has an empty description in the last place: no old
    // content is recorded for it.
    record.files = {
        { "A.xml", "_restore.a1b2c3", "0", content("new A"), content("old A") },
        { "B.xml", "_restore.b0b0b0", "1", content("new B"), content("old B") },
        { "C.xml", "_restore.c3d4e5", "2", content("new C"), {} },
    };
    saveBytes(folder + "forward.rec", RestoreRecord_Format(record));
    record.direction = RestoreRecord::kBack;
    saveBytes(folder + "back.rec", RestoreRecord_Format(record));
    record.direction = RestoreRecord::kKept;
    saveBytes(folder + "kept.rec", RestoreRecord_Format(record));

    // A copy, so that clearing the contents leaves `record` whole for the seeds further down. At
    // this point `record` has the direction kKept, which is why both saves below set their own.
    RestoreRecord first = record;
    first.version = 1;
    for (RestoreRecord::File& file : first.files)
        file.placed = file.kept = {};
    first.direction = RestoreRecord::kForward;
    saveBytes(folder + "first-forward.rec", RestoreRecord_Format(first));
    first.direction = RestoreRecord::kBack;
    saveBytes(folder + "first-back.rec", RestoreRecord_Format(first));

    // Keep.txt's old file not yet kept aside: recovery keeps it before it places the new one.
    RestoreRecord unkept = record;
    // Takes the place of C.xml and keeps its staged and kept names. The old content "stays" is the
    // record's statement of what Keep.txt holds.
    unkept.files[2] = { "Keep.txt", "_restore.c3d4e5", "2", content("new C"), content("stays") };
    unkept.direction = RestoreRecord::kForward;
    saveBytes(folder + "forward-not-kept.rec", RestoreRecord_Format(unkept));

    RestoreRecord since = record;
    // Differs from the record just saved only in the old content, "kept before" where that one has
    // "stays". One and the same Keep.txt can't match both records, so one of them describes a file
    // that has changed.
    since.files[2] = { "Keep.txt", "_restore.c3d4e5", "2", content("new C"), content("kept before") };
    since.direction = RestoreRecord::kForward;
    saveBytes(folder + "forward-written-since.rec", RestoreRecord_Format(since));
    // Going back, the new content of B.xml is changed as well, so a placed file holding "new B" no
    // longer matches its entry. The change to entry 2 above still applies.
    since.files[1].placed = content("new B, another");
    since.direction = RestoreRecord::kBack;
    saveBytes(folder + "back-written-since.rec", RestoreRecord_Format(since));

    // Here `record` itself changes. The copies taken above keep their three files, while the two
    // link seeds have four, with D.xml after the original C.xml. Moving this line up would put
    // D.xml into those copies too.
    record.files.push_back({ "D.xml", "_restore.link01", "3", content("new D"), {} });
    record.direction = RestoreRecord::kBack;
    saveBytes(folder + "back-link.rec", RestoreRecord_Format(record));
    record.direction = RestoreRecord::kForward;
    saveBytes(folder + "forward-link.rec", RestoreRecord_Format(record));
    // A new record with no files: the smallest text the formatter makes.
    saveBytes(folder + "empty.rec", RestoreRecord_Format(RestoreRecord()));
}

// Replies for the control link's opening and its commands, in the order the fuzz target asks:
// ListDevices and GetDeviceInfo per device, then GetVersion, GetMode, GetParameter, GetTime,
// ReadFile (twice) and Backup.
void controlReplies()
{
    const std::string folder = g_folder + "/client/fuzz/corpus/control_reply/";
    // Takes the reply by a non-const reference, so a temporary can't be passed. That is why the
    // replies below are put in named variables before they are appended.
    auto frame = [](wire::Reply& reply) { return Bytes(reply.Frame()); };
    // Builds the opening of a connection: one list reply with the number of devices and their ids,
    // then one info reply per id in the same order. Three ids give four frames; an empty list
    // gives a single frame with a count of 0.
    auto devices = [&](std::initializer_list<k64u> ids) {
        Bytes all;
        wire::Reply list(kCmdListDevices, wire::kStatusOk);
        list.U64(ids.size());
        for (k64u id : ids)
            list.U64(id);
        const Bytes head = frame(list);
        all.insert(all.end(), head.begin(), head.end());
        for (k64u id : ids) {
            wire::Reply info(kCmdGetDeviceInfo, wire::kStatusOk);
            // Id 1000 is the one written as "Master", with 2 and 1 in the two number fields; other
            // ids are "Sensor" with 1 and 0.
            info.U64(id).Text(id == 1000 ? "Master" : "Sensor", wire::kModelField).U64(id == 1000 ? 2 : 1);
            info.U64(id == 1000 ? 1 : 0).Zeros(wire::kDeviceInfoTail);
            const Bytes bytes = frame(info);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        return all;
    };
    auto append = [&](Bytes& to, wire::Reply& reply) {
        const Bytes bytes = frame(reply);
        to.insert(to.end(), bytes.begin(), bytes.end());
    };
    // For replies whose body is a single 64-bit number. GetVersion has two numbers and is built by
    // hand below.
    auto word = [](k64u id, k64s status, k64u value) {
        wire::Reply reply(id, status);
        reply.U64(value);
        return reply;
    };
    // One whole successful session in a single file. The replies carry no marker for where they
    // belong, other than their command id and their place, so one added or left out shifts those
    // after it against the questions.
    Bytes session = devices({ 1000, 1001, 1002 });
    wire::Reply version(kCmdGetVersion, wire::kStatusOk);
    version.U64(2).U64(0);
    append(session, version);
    wire::Reply mode(kCmdGetMode, wire::kStatusOk);
    mode.Text("Free", wire::kNameField);
    append(session, mode);
    wire::Reply parameter = word(kCmdGetParameter, wire::kStatusOk, 99);
    append(session, parameter);
    wire::Reply time = word(kCmdGetTime, wire::kStatusOk, 123456789);
    append(session, time);
    wire::Reply file(kCmdReadFile, wire::kStatusOk);
    // The length goes before the content and has to agree with the number of bytes passed: 4 for
    // "<a/>".
    file.U64(4).Bytes("<a/>", 4);
    append(session, file);
    wire::Reply settings(kCmdReadFile, wire::kStatusOk);
    // The length of 5 takes in the zero byte written after "<S/>", so this file's content ends in
    // a zero, whereas the one above does not.
    settings.U64(5).Bytes("<S/>\0", 5);
    append(session, settings);
    // The reply's payload is itself a readable package, so code that opens what Backup delivers
    // gets past the first checks of the archive.
    const Bytes pkg = package({ { "manifest.xml", "<Backup schemaVersion=\"1\"/>" } });
    wire::Reply backup(kCmdBackup, wire::kStatusOk);
    backup.U64(pkg.size()).Bytes(pkg.data(), pkg.size());
    append(session, backup);
    saveBytes(folder + "session.bin", session);

    // One device is listed normally, then the commands are refused. The GetVersion, GetMode and
    // GetTime refusals end after the status, while those of GetParameter and ReadFile still carry
    // a number, 0. One ReadFile reply is given and none for Backup, so the data ends there.
    Bytes refusals = devices({ 1001 });
    wire::Reply unknown(kCmdGetVersion, wire::kStatusUnknownCommand);
    append(refusals, unknown);
    wire::Reply failed(kCmdGetMode, wire::kStatusFailed);
    append(refusals, failed);
    wire::Reply missing = word(kCmdGetParameter, wire::kStatusNotFound, 0);
    append(refusals, missing);
    wire::Reply timeFailed(kCmdGetTime, wire::kStatusFailed);
    append(refusals, timeFailed);
    wire::Reply noFile = word(kCmdReadFile, wire::kStatusNotFound, 0);
    append(refusals, noFile);
    saveBytes(folder + "refusals.bin", refusals);
    saveBytes(folder + "no-devices.bin", devices({}));
}

// A small JPEG of `components` channels (1 grey, 3 colour, 4 CMYK) with a gradient in it.
Bytes jpeg(int width, int height, int components, bool progressive)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // an error. The standard handler prints a message and exits the program, so the calls below
    // need no checks of their own.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // With a null buffer and size 0 the library allocates the output itself and enlarges it as
    // needed. `out` and `outSize` are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    // Must be set before jpeg_set_defaults, which picks the file's colour space and sampling from
    // it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    // Comes after jpeg_set_defaults, since that call resets the scan script this one sets up.
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * components);
    // jpeg_write_scanlines advances next_scanline, so the loop ends without a counter of its own.
    while (info.next_scanline < info.image_height) {
        // `i` counts bytes, not pixels, so neighbouring channels differ by 5 and each row starts 3
        // higher. Byte 4 of row 2 is 20 + 6 = 26, and values past 255 wrap: byte 52 of row 0 is
        // 260, stored as 4.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<unsigned char>(i * 5 + info.next_scanline * 3);
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The picture is copied before the buffer goes. jpeg_destroy_compress does not release a
    // buffer made by jpeg_mem_dest, so it is freed separately.
    Bytes bytes(out, out + outSize);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

void jpegs()
{
    const std::string folder = g_folder + "/controls/fuzz/corpus/jpeg/";
    // 17 by 9 is one past a multiple of 8 both ways, so the last column and row of blocks are only
    // partly covered. The 33 by 20 picture has such edges too, while 8 by 8 is exactly one block.
    saveBytes(folder + "grey.jpg", jpeg(17, 9, 1, false));
    saveBytes(folder + "colour.jpg", jpeg(24, 16, 3, false));
    saveBytes(folder + "progressive.jpg", jpeg(33, 20, 3, true));
    saveBytes(folder + "cmyk.jpg", jpeg(8, 8, 4, false));
    Bytes truncated = jpeg(40, 40, 3, false);
    // Dropping the second half also drops the end marker, so the decoder runs out of data before
    // the picture is complete.
    truncated.resize(truncated.size() / 2);
    saveBytes(folder + "truncated.jpg", truncated);
}

// Seeds of the views' data paths (display, chart, mesh, property table): each gets the objects its
// view shows, among them the values that reach its arithmetic at the edges (infinities and NaN,
// float extremes, terrains far from the origin).
void saveView(const std::string& target, const std::string& name, kObject object)
{
    // Like save, but for the corpora under controls: target "mesh" and name "polar" give
    // controls/fuzz/corpus/mesh/polar.kdat. The object is disposed of here too.
    saveBytes(g_folder + "/controls/fuzz/corpus/" + target + "/" + name + ".kdat", serialised({ object }));
}

kImage imageOf(kType type, kSize width, kSize height)
{
    kImage image = nullptr;
    kImage_Construct(&image, type, width, height);
    pattern(kImage_Data(image), kImage_Stride(image) * height);
    return image;
}

// Makes an image one row high with exactly these values as pixels. They are copied as raw bytes,
// so T must have the size and layout of `type`, as k32f has for kTYPE_32F; the compiler can't
// check the pair. With a single row, no row padding comes into it.
template <typename T> kImage imageOfValues(kType type, std::initializer_list<T> values)
{
    kImage image = nullptr;
    kImage_Construct(&image, type, values.size(), 1);
    std::memcpy(kImage_Data(image), values.begin(), values.size() * sizeof(T));
    return image;
}

template <typename T>
kArrayList listOf(kType type, std::initializer_list<T> values, const char* label = nullptr)
{
    // T has to match the item type, since items are added by address. For lists of strings or
    // other objects T is kObject, and what is added is the handle. Without a label none is set.
    kArrayList made = nullptr;
    kArrayList_Construct(&made, type, values.size());
    for (const T& v : values)
        kArrayList_Add(made, &v);
    if (label)
        kData_SetLabel(made, label);
    return made;
}

// A terrain of width x height samples over a plane at `origin` on every axis, `extent` wide.
kTerrainModel terrainAt(k32s origin, k32s extent, kSize width, kSize height, bool suppressed, bool overlay)
{
    kImage profile = nullptr;
    kImage_Create(&profile);
    // The row length is given explicitly: two bytes per 16-bit sample and no padding, so 12
    // samples take 24 bytes.
    kImage_Init(profile, kTYPE_16S, width, height, width * 2);
    for (kSize i = 0; i < height; ++i)
        for (kSize j = 0; j < width; ++j) {
            // With suppression, samples where row plus column is a multiple of 5, the first one
            // included, get the null value. The others lie between 0 and 39: row 1, column 2 gives
            // 3 + 14 = 17.
            const k16s v
                = static_cast<k16s>(suppressed && (i + j) % 5 == 0 ? k16S_NULL : (i * 3 + j * 7) % 40);
            std::memcpy(kImage_At(profile, j, i), &v, sizeof v);
        }
    // Three corners place the samples: the rows' far end lies `extent` away in z and the columns'
    // far end `extent` away in x, while y stays at `origin`. The sums are 32-bit; the largest
    // used, 2^30 + 200, fits, but an origin close to 2^31 would overflow.
    const kPoint3d32s rowEnd { origin, origin, origin + extent }, at { origin, origin, origin },
        columnEnd { origin + extent, origin, origin };
    kTerrain region = nullptr;
    kTerrain_Construct(&region, profile, &rowEnd, &at, &columnEnd, kFALSE);
    // The overlay is 5 by 3 pixels, a size unlike the terrain's own grid, so the two can't be
    // matched sample for sample.
    if (overlay)
        kTerrain_AddOverlay(region, imageOf(kTYPE_RGB, 5, 3));
    kTerrainModel model = nullptr;
    kTerrainModel_Construct(&model);
    // The value to suppress must be the one written into the samples above, or the gaps would be
    // taken as heights.
    kTerrainModel_EnableSuppression(model, suppressed ? kTRUE : kFALSE, k16S_NULL);
    kTerrainModel_AddRegion(model, region);
    return model;
}

kPolarModel polar(kSize slices, kSize points, k32u radius)
{
    kPolarModel model = nullptr;
    kPolarModel_Construct(&model, slices, points);
    for (kSize s = 0; s < slices; ++s) {
        // The slice belongs to the model and is filled in place, so it isn't released here.
        kPolar slice = kPolarModel_At(model, s);
        // Slices stand 10 apart along z: four of them have their centres at 0, 10, 20 and 30.
        const kPoint3d32s centre { 0, 0, static_cast<k32s>(10 * s) };
        kPolar_SetCenter(slice, &centre);
        // Radii repeat in steps of three, so a radius of 50 gives 50, 51, 52, 50 and so on.
        // Starting from 0, the first point of the slice lies on its centre.
        for (kSize i = 0; i < points; ++i)
            static_cast<kPolarPoint*>(kPolar_PointAt(slice, i))->radius = radius + static_cast<k32u>(i % 3);
    }
    return model;
}

// A plot of two images (layers) and a graphic of points, a polyline and a string.
kPlot layeredPlot(kType pixelType, double z, double depth)
{
    kPlot plot = nullptr;
    kPlot_Construct(&plot);
    kPlot_SetTitles(plot, "Layers", "X(mm)", "Y(mm)");
    kPlot_SetZ(plot, z, depth);
    // Two images are built although they are equal, because each one is handed over to the plot as
    // a layer of its own.
    kPlot_Add(plot, imageOf(pixelType, 6, 4));
    kPlot_Add(plot, imageOf(pixelType, 6, 4));
    kGraphic graphic = nullptr;
    k32s brush = 0, pen = 0, font = 0, marker = 0;
    kPlot_AddGraphic(plot, "Spots", &graphic);
    kGraphic_AddSolidBrush(graphic, 0xFF00FF00u, &brush);
    kGraphic_AddPenOfBrush(graphic, brush, 2.0f, &pen);
    kGraphic_AddFont(graphic, 1, 1, 12.0f, &font);
    kGraphic_AddMarker(graphic, 2, 3.0f, &marker);
    kPoint32f* points = nullptr;
    // The call makes room for 3 points and returns their address, and they are filled in
    // afterwards. Each such pointer is used before the next draw call, so nothing relies on it
    // staying valid beyond that.
    kGraphic_DrawPoints32f(graphic, pen, brush, marker, 3, &points);
    // Gives (0, 2), (1.5, 1) and (3, 0), a line falling across the layers.
    for (int i = 0; i < 3; ++i)
        points[i] = { 1.5f * i, 2.0f - i };
    kPoint32f* line = nullptr;
    kGraphic_DrawPolyline32f(graphic, pen, 2, &line);
    line[0] = { 0, 0 };
    line[1] = { 5, 3 };
    kGraphic_DrawString32f(graphic, font, brush, 2.0f, 1.0f, 5, 0, "peak");
    return plot;
}

void viewSeeds()
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const double dinf = std::numeric_limits<double>::infinity();

    // Image display: every pixel type it converts, values at the edges, a mosaic, layered plots.
    for (kType type : { kTYPE_8U, kTYPE_16U, kTYPE_16S, kTYPE_32U, kTYPE_32S, kTYPE_32F, kTYPE_64U, kTYPE_64S,
             kTYPE_64F, kTYPE_RGB, kTYPE_ARGB })
        saveView("display", "image-" + std::to_string(type), imageOf(type, 7, 5));
    // Both targets get the same three seeds. The objects are built afresh on each pass because
    // saveView disposes of them.
    for (const char* target : { "display", "display2d_scene" }) {
        // Both the smallest and the largest value are infinite, and a NaN stands among them, so a
        // scale taken from the range of the pixels has no finite ends.
        saveView(target, "image-32f-infinite", imageOfValues<k32f>(kTYPE_32F, { -inf, 1, 2, 3, nan, inf }));
        // Even without the infinities, the range from -1.7e308 to 1.7e308 is 3.4e308, more than a
        // double can hold.
        saveView(target, "image-64f-infinite",
            imageOfValues<k64f>(kTYPE_64F, { -dinf, 1, -1.7e308, 1.7e308, 0, dinf }));
        saveView(target, "plot-layers-32f", layeredPlot(kTYPE_32F, 0, 1000));
    }
    kImage mosaic = imageOf(kTYPE_8U, 8, 6);
    kImage_SetCfa(mosaic, 1);
    saveView("display", "image-mosaic", mosaic);
    // One column wide, so a pixel has no neighbour to its left or right to take a missing colour
    // from.
    kImage thin = imageOf(kTYPE_8U, 1, 5);
    kImage_SetCfa(thin, 2);
    saveView("display", "image-mosaic-one-column", thin);
    kArray2 grid = nullptr;
    kArray2_Construct(&grid, kTYPE_16U, 4, 6);
    // 4 * 6 items of two bytes each: 48 bytes.
    pattern(kArray2_Data(grid), 24 * 2);
    saveView("display", "array2-16u", grid);
    saveView("display", "plot-layers-16u", layeredPlot(kTYPE_16U, 0, 0));

    // Chart: every record type it turns into points, floats at the ends of the range, plots.
    for (kType type : { kTYPE_8U, kTYPE_16U, kTYPE_16S, kTYPE_32U, kTYPE_32S, kTYPE_32F, kTYPE_64U, kTYPE_64S,
             kTYPE_64F, kTYPE_POINT16S, kTYPE_POINT32S, kTYPE_POINT32F, kTYPE_POINT64F, kTYPE_SPOT,
             kTYPE_SPOT_SUMS, kTYPE_SUMS, kTYPE_CENTRES, kTYPE_SPOT_WIDTH }) {
        kArrayList made = nullptr;
        kArrayList_Construct(&made, type, 4);
        std::vector<k8u> item(kType_Size(type));
        for (int i = 0; i < 4; ++i) {
            pattern(item.data(), item.size());
            // The buffer is refilled before this step, so the offsets don't add up: the first
            // bytes of the four items are 1, 14, 27 and 40. The remaining bytes are the same in
            // all four.
            item[0] = static_cast<k8u>(item[0] + 13 * i);
            kArrayList_Add(made, item.data());
        }
        saveView("chart", "list-" + std::to_string(type), made);
    }
    // Both finite ends fit a float, but their difference of 6.8e38 does not. The infinities and
    // the NaN add values that have no place on an axis.
    saveView("chart", "list-32f-extremes", listOf<k32f>(kTYPE_32F, { -3.4e38f, 3.4e38f, inf, nan, -inf, 1 }));
    saveView("chart", "list-point32f-extremes",
        listOf<kPoint32f>(kTYPE_POINT32F, { { -3e38f, 3e38f }, { 3e38f, -3e38f }, { inf, 0 }, { 0, nan } }));
    // 1e300 fits a double but is far beyond the range of a float, so converting these values to
    // float loses them.
    saveView("chart", "list-64f-huge", listOf<k64f>(kTYPE_64F, { -1e300, 1e300, 5 }));
    kCollection collection = nullptr;
    kCollection_Construct(&collection, kTYPE_16S, 3);
    // -32768 is the lowest 16-bit value; its opposite, 32768, does not fit the type.
    for (k16s v : { k16s(4), k16s(-32768), k16s(9) })
        kCollection_Add(collection, &v);
    saveView("chart", "collection-16s", collection);
    saveView("chart", "plot-graphic", layeredPlot(kTYPE_8U, 0, 0));

    // Mesh: terrains near and far from the origin, with suppression and an overlay, polar models.
    saveView("mesh", "terrain", terrainAt(0, 20, 12, 10, false, false));
    saveView("mesh", "terrain-suppressed-overlay", terrainAt(0, 20, 12, 10, true, true));
    saveView("mesh", "terrain-at-1000", terrainAt(1000, 200, 12, 10, false, false));
    // From 2^24 on, a float can no longer hold every whole number: 16,777,217 becomes 16,777,216.
    // The 40-wide terrain then has float positions 2 apart.
    saveView("mesh", "terrain-at-2^24", terrainAt(1 << 24, 40, 16, 16, false, false));
    // At 2^30 neighbouring floats are 128 apart, so the 200-wide terrain spans less than two
    // steps. Its far edge rounds to 256 beyond the origin, and its 16 samples fall on very few
    // positions.
    saveView("mesh", "terrain-at-2^30", terrainAt(1 << 30, 200, 16, 16, true, false));
    saveView("mesh", "polar", polar(4, 16, 50));
    // A single slice has no next one to join up with, and its three radii are 0, 1 and 2.
    saveView("mesh", "polar-one-slice", polar(1, 3, 0));

    // Property table: property lists, marked lists, values and records, text tables, distributions.
    kArrayList names = listOf<kObject>(kTYPE_STRING, { text("Name"), text("Serial"), text("State") });
    // As long as the list of names, since the two are read side by side: "Serial" goes with
    // "1234".
    kArrayList values = listOf<kObject>(kTYPE_STRING, { text("Value"), text("1234"), text("Running") });
    kArrayList properties = nullptr;
    kArrayList_Construct(&properties, kTYPE_ARRAY_LIST, 2);
    // The outer list's items are list handles, so the address of each handle is passed. The names
    // go in first and the values second.
    kArrayList_Add(properties, &names);
    kArrayList_Add(properties, &values);
    saveView("property_table", "list-of-lists", properties);
    // A plain list of strings, with no outer list, whose first entry is the word "value".
    saveView("property_table", "marked-list",
        listOf<kObject>(kTYPE_STRING, { text("value"), text("a"), text("b") }));
    for (kType type : { kTYPE_16U, kTYPE_32F, kTYPE_64U, kTYPE_POINT32F, kTYPE_RECT64F, kTYPE_ROTATED_RECT32F,
             kTYPE_RGB, kTYPE_SPOT, kTYPE_STAMP, kTYPE_SPOT_WIDTH, kTYPE_TEXT16, kTYPE_COLOR }) {
        kArray1 made = nullptr;
        kArray1_Construct(&made, type, 3);
        pattern(kArray1_Data(made), kArray1_DataSize(made));
        saveView("property_table", "array1-" + std::to_string(type), made);
    }
    kArray2 table = nullptr;
    kArray2_Construct(&table, kTYPE_TEXT64, 3, 2);
    const char* cells[] = { "index", "value", "0", "12", "1", "34" };
    // Fills the table row by row: i / 2 is the row and i % 2 the column, so i = 3 puts "12" in row
    // 1, column 1. strncpy pads the rest of the 63 bytes with zeros, which ends these short texts
    // properly.
    for (kSize i = 0; i < 6; ++i)
        std::strncpy(static_cast<char*>(kArray2_At(table, i / 2, i % 2)), cells[i], 63);
    saveView("property_table", "array2-text", table);
    kArray1 distributions = nullptr;
    kArray1_Construct(&distributions, kTYPE_DISTRIBUTION, 2);
    // Points into the array's own storage. The two records are initialised there before any sample
    // is added to them.
    kDistribution* records = static_cast<kDistribution*>(kArray1_Data(distributions));
    kDistribution_Init(&records[0], "Prof frame");
    kDistribution_Init(&records[1], "Spots");
    for (k64s v : { 100, 150, 200 }) {
        kDistribution_AddSample(&records[0], v);
        // The second distribution gets the same samples negated, -100, -150 and -200, so one lies
        // wholly below zero.
        kDistribution_AddSample(&records[1], -v);
    }
    saveView("property_table", "array1-distributions", distributions);
    saveView("property_table", "image-8u", imageOf(kTYPE_8U, 3, 2));
}

// The health and upgrade links' replies, each seed one connection: byte 0 chooses the link
// and its first exchange (even: health from Start, Stop, health log, dumps; odd: upgrade from
// transfer, progress, log), bytes 1 and 2 the piece sizes, then the replies in the order the
// exchanges ask for them.
void linkReplies()
{
    const std::string folder = g_folder + "/client/fuzz/corpus/link_replies/";
    auto seed = [&](const char* name, k8u selector, k8u first, k8u second,
                    std::initializer_list<std::vector<k8u>> replies) {
        // Half the selector, rounded down, is the exchange the connection starts with, and the
        // others follow in turn, going back to the first after the last. Selector 4 thus runs
        // health log, dumps, Start, Stop; selector 3 runs progress, log, transfer. The replies in
        // a seed have to be listed in that turned order.
        Bytes bytes { selector, first, second };
        for (const auto& reply : replies)
            bytes.insert(bytes.end(), reply.begin(), reply.end());
        saveBytes(folder + name, bytes);
    };
    auto status = [](k64u id, k64s value) {
        wire::Reply reply(id, value);
        return Bytes(reply.Frame());
    };
    // The payload's length goes before it, and is written even when the payload is empty.
    auto download = [](k64u id, k64s value, const Bytes& payload) {
        wire::Reply reply(id, value);
        reply.U64(payload.size()).Bytes(payload.data(), payload.size());
        return Bytes(reply.Frame());
    };
    auto progress = [](k64u result, k64u percent) {
        wire::Reply reply(1, wire::kStatusOk);
        reply.U64(result).U64(percent);
        return Bytes(reply.Frame());
    };
    // Reply to a transfer: id 0 and a status, then as many zero bytes as asked for, so the same
    // reply can be made with and without a tail.
    auto padded = [](k64s value, kSize padding) {
        wire::Reply reply(0, value);
        reply.Zeros(padding);
        return Bytes(reply.Frame());
    };
    const Bytes dummy { 'D', 'u', 'm', 'm', 'y', 'I', 'n', 'f', 'o' };
    // Far longer than 255, the largest number a piece-size byte can hold. The pattern repeats
    // every 256 bytes.
    Bytes dumps(5000);
    pattern(dumps.data(), dumps.size());
    const Bytes log { 'u', 'p', 'g', 'r', 'a', 'd', 'e', 'd', '\n' };
    const k64u ok = wire::kStatusOk;

    // Health: Start, Stop, DownloadHealthLog, DownloadDumps in turn.
    seed("health-session", 0, 7, 128,
        { status(kHealthCmdStart, ok), status(kHealthCmdStop, ok),
            download(kHealthCmdDownloadHealthLog, ok, dummy), download(kHealthCmdDownloadDumps, ok, dumps) });
    // A refused Start leaves nothing to stop: Stop sends nothing and reads nothing.
    seed("health-refusals", 0, 0, 0,
        { status(kHealthCmdStart, 0), download(kHealthCmdDownloadHealthLog, 0, { 1, 2, 3, 4 }),
            download(kHealthCmdDownloadDumps, wire::kStatusFailed, {}) });
    seed("health-downloads-first", 4, 2, 30,
        { download(kHealthCmdDownloadHealthLog, ok, {}), download(kHealthCmdDownloadDumps, ok, dummy),
            status(kHealthCmdStart, ok), status(kHealthCmdStop, 0) });
    // Stop comes before any Start, so it reads nothing and the first reply belongs to the health
    // log. That reply ends after its status, with no length or payload, although the status is a
    // success.
    seed("health-stop-first", 2, 15, 3,
        { status(kHealthCmdDownloadHealthLog, ok), download(kHealthCmdDownloadDumps, ok, dummy) });
    // The first reply answers Start with the id of Stop.
    seed("health-out-of-step", 0, 3, 3, { status(kHealthCmdStop, ok), status(kHealthCmdStop, ok) });
    Bytes mismatch = download(kHealthCmdDownloadHealthLog, ok, dummy);
    mismatch[0] += 1; // the size disagrees with the announced length
    seed("health-download-mismatch", 4, 40, 40, { mismatch });

    // Upgrade: transfer, progress, log in turn.
    seed("upgrade-session", 1, 23, 129, { padded(ok, 6), progress(0, 55), download(2, ok, log) });
    // The result of all ones reads as -1 when taken as signed. The log is refused but still
    // carries text, and the transfer reply that comes last has no tail.
    seed("upgrade-failures", 3, 0, 5,
        { progress(~k64u(0), 10), download(2, 0, { 'n', 'o', '\n' }), padded(0, 0) });
    seed("upgrade-log-first", 5, 31, 8, { download(2, ok, {}), padded(ok, 0), progress(0, 100) });
    // The reply to the transfer carries id 2, which belongs to the log, where id 0 is due.
    seed("upgrade-out-of-step", 1, 16, 16, { status(2, ok), progress(0, 1) });
    Bytes wrongProgress = progress(0, 20);
    wrongProgress[0] += 8; // longer than a progress reply
    seed("upgrade-progress-size", 3, 40, 40, { wrongProgress });
}

// Results through each of the plug-in's modes (byte 0: dummy, Video, Free, Calibration,
// Capture), the same payloads for every mode: a camera picture, a run of Free frames from
// two sensors, a calibration result and a result of other objects.
void modeResults()
{
    const std::string folder = g_folder + "/plugin/fuzz/corpus/results/";
    auto videoResult = [](k64s camera) {
        kResult result = nullptr;
        kResult_Construct(&result, 0, 2, 1);
        kResult_SetAttr(result, 0, 1001);
        kResult_SetAttr(result, 1, camera);
        kArray2 pixels = nullptr;
        kArray2_Construct(&pixels, kTYPE_8U, 4, 3);
        // 4 * 3 one-byte pixels: 12 bytes.
        pattern(kArray2_Data(pixels), 12);
        kResult_SetItem(result, 0, pixels);
        return static_cast<kObject>(result);
    };
    // One frame of one sensor: a stamp as item 0 and a profile of 1 * 4 * 2 samples as item 1. The
    // stamp's second field follows from the frame number, so frame 2 gives 2053, and later frames
    // get larger values.
    auto freeResult = [](k64s sensor, k64u frame) {
        kResult result = nullptr;
        kResult_Construct(&result, 1, 1, 2);
        kResult_SetAttr(result, 0, sensor);
        kArray1 stamp = nullptr;
        kArray1_Construct(&stamp, kTYPE_STAMP, 1);
        *static_cast<kStamp*>(kArray1_At(stamp, 0)) = kStamp { frame, 1024 * frame + 5, 40, 25, 0 };
        kResult_SetItem(result, 0, stamp);
        kArray3 profile = nullptr;
        kArray3_Construct(&profile, kTYPE_16S, 1, 4, 2);
        pattern(kArray3_Data(profile), 16);
        kResult_SetItem(result, 1, profile);
        return static_cast<kObject>(result);
    };
    auto calibrationResult = [] {
        kResult result = nullptr;
        kResult_Construct(&result, 3, 2, 2);
        // Attribute i and item i go together: the sensor's number, 1001 or 1002, and that sensor's
        // three values.
        for (kSize i = 0; i < 2; ++i) {
            kResult_SetAttr(result, i, k64s(1001 + i));
            kArray1 states = nullptr;
            kArray1_Construct(&states, kTYPE_64U, 3);
            pattern(kArray1_Data(states), kArray1_DataSize(states));
            kResult_SetItem(result, i, states);
        }
        return static_cast<kObject>(result);
    };
    auto otherResult = [] {
        kResult result = nullptr;
        // Has one attribute and two items, as a Free frame does, but a string and an image stand
        // where the stamp and the profile would be. Code that checks the counts alone would take
        // it for a frame.
        kResult_Construct(&result, 9, 1, 2);
        kResult_SetAttr(result, 0, 1002);
        kResult_SetItem(result, 0, text("not a frame"));
        kImage image = nullptr;
        kImage_Construct(&image, kTYPE_8U, 3, 2);
        pattern(kImage_Data(image), kImage_Stride(image) * 2);
        kResult_SetItem(result, 1, image);
        return static_cast<kObject>(result);
    };
    // Five modes with four payloads each give 20 files. The results are built anew for each mode,
    // because serialised disposes of them.
    for (k8u mode = 0; mode < 5; ++mode) {
        const std::string prefix = folder + "mode" + std::to_string(mode) + "-";
        auto write = [&](const char* name, const Bytes& payload) {
            // The braces make a vector with one element, the mode. With parentheses the mode would
            // be taken as a length, and mode 0 would give no first byte at all.
            Bytes bytes { mode };
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            saveBytes(prefix + name, bytes);
        };
        // Cameras 0 and 1, then -1, which can't be used as an index.
        write("video", serialised({ videoResult(0), videoResult(1), videoResult(-1) }));
        // The sensors' frames are mixed in one stream: 1001 sends frames 1, 2 and 4, leaving out
        // 3, and 1002 sends frame 1 alone. Matching frames across sensors thus meets both a gap
        // and a missing partner.
        write("free-run",
            serialised(
                { freeResult(1001, 1), freeResult(1002, 1), freeResult(1001, 2), freeResult(1001, 4) }));
        write("calibration", serialised({ calibrationResult() }));
        write("other", serialised({ otherResult() }));
    }
}

} // namespace

// Returns 2 for wrong usage, before anything is written. A seed that can't be made or saved ends
// the program with 1 from within the writers, and the seeds written up to then stay on disk.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <source folder>\n", argv[0]);
        return 2;
    }
    // Has to come before the writers, which build their paths from it. Their own order is free,
    // since none reads what another has written.
    g_folder = argv[1];
    strings();
    arrays();
    results();
    images();
    graphics();
    viewFiles();
    captureFiles();
    backupPackages();
    restoreRecords();
    controlReplies();
    linkReplies();
    modeResults();
    jpegs();
    viewSeeds();
    std::printf("%d seeds written under %s\n", g_written, g_folder.c_str());
    return 0;
}
