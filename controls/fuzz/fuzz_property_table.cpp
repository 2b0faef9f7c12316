// The property table's data path for every object that arbitrary bytes deserialise to: the
// display rules (property lists, marked lists, values and records through the catalogue, text
// tables, distributions, images) build the table's texts, one object after another as a stream
// would bring them; then the table itself (not shown) takes the objects and mirrors its content.
// No crash, no undefined behaviour, no read beyond what an object holds, no leak.
#include "FuzzObjects.h"
#include "PropertyTableContent.h"

#include <vexal/kPropertyTable.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<kObject> objects = fuzz::ReadObjects(data, size);
    if (objects.empty())
        return 0;
    vexal::PropertyTableContent content;
    kPropertyTable table;
    table.resize(320, 200);
    for (kObject object : objects) {
        kPropertyTable::CanVisualize(object);
        content.Show(object);
        content.DisplayImage(object);
        content.TakeShapeChange();
        for (int r = 0; r < content.RowCount(); r += 1 + content.RowCount() / 8)
            for (int c = 0; c < content.ColumnCount(); ++c)
                content.Cell(r, c);
        content.AutoFitColumns(300);
        table.SetData(object); // taken in every case
    }
    QCoreApplication::sendPostedEvents(&table);
    return 0;
}
