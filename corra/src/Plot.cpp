// kPlot: a world, titles, a value range and the data elements it owns (images and graphics).
#include "Graphic.h"
#include "Wire.h"

#include <string>
#include <vector>

namespace corra {

namespace {

// Keeps the settings of a plot together with the data elements drawn in it, and can copy, store
// and reload the whole. Elements enter through kPlot_Add, kPlot_AddGraphic, clone or read, and
// from then on belong to the plot until its destructor disposes of them. write and read are mirror
// images and must change together, along with this version number. The C functions resolve their
// handle through plotOf when they report a status, and through asPlot when they return a plain
// value.
constexpr k8u kPlotVersion = 1;

// Elements are non-null and never plots themselves. The class does not enforce this in add;
// kPlot_Add and read check it before an element gets in.
class Plot : public Data {
public:
    Plot()
        : Data(kTYPE_PLOT)
    {
    }
    ~Plot() override { disposeElements(); }

    kRect32f world { 0, 0, 1, 1 };
    std::string titles[5]; // title, x, y, z, profiler
    k64f z = 0;
    k64f depth = 0;
    kColor backColor = 0xFF000000u;
    // Owning raw pointers, released through their handles in disposeElements.
    std::vector<Data*> elements;

    // Ownership passes only on success; after kERROR_MEMORY the caller must still release the
    // element.
    kStatus add(Data* element)
    {
        try {
            elements.push_back(element);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        return kOK;
    }

    // Deep copy: each element is cloned, so the two plots share none.
    kStatus clone(Data** copy) const override
    {
        Plot* plot = nullptr;
        kStatus status = make(&plot);
        if (status <= 0)
            return status;
        // From here any early return destroys the half-built plot together with the element copies
        // it already holds.
        std::unique_ptr<Plot> owner(plot);
        try {
            plot->world = world;
            for (int i = 0; i < 5; ++i)
                plot->titles[i] = titles[i];
            plot->z = z;
            plot->depth = depth;
            plot->backColor = backColor;
            // Reserving inside the try block means the later push_back calls cannot throw, which
            // would lose a fresh copy not yet owned by the plot.
            plot->elements.reserve(elements.size());
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        for (const Data* element : elements) {
            Data* elementCopy = nullptr;
            status = element->clone(&elementCopy);
            if (status <= 0)
                return status;
            plot->elements.push_back(elementCopy); // capacity reserved above
        }
        return finishClone(*this, owner.release(), copy);
    }

    kStatus write(WireWriter& writer) const override
    {
        // The version goes first so that read can refuse an unknown layout before it interprets
        // any other field.
        writer.u8(kPlotVersion);
        writer.f32(world.x);
        writer.f32(world.y);
        writer.f32(world.width);
        writer.f32(world.height);
        for (const std::string& t : titles)
            writer.text(t);
        writer.f64(z);
        writer.f64(depth);
        writer.u32(backColor);
        // The count precedes the elements because read needs it to know how many nested objects
        // follow.
        writer.u32(static_cast<k32u>(elements.size()));
        for (const Data* element : elements) {
            const kStatus status = writer.object(element->handle());
            if (status <= 0)
                return status;
        }
        return kOK;
    }

    // Builds the plot in a unique_ptr and hands it out only when complete, so each error return
    // also frees the elements read so far.
    static kStatus read(WireReader& reader, Data** object)
    {
        std::unique_ptr<Plot> plot(new (std::nothrow) Plot());
        if (!plot)
            return kERROR_MEMORY;
        k8u version = 0;
        k32u count = 0;
        if (!reader.u8(version))
            return kERROR_STREAM;
        if (version != kPlotVersion)
            return kERROR_VERSION;
        try {
            // The && chain stops at the first failed read, and ok carries that on: later fields
            // and titles are then skipped, and one test below covers them all.
            bool ok = reader.f32(plot->world.x) && reader.f32(plot->world.y) && reader.f32(plot->world.width)
                && reader.f32(plot->world.height);
            for (std::string& t : plot->titles)
                ok = ok && reader.text(t);
            ok = ok && reader.f64(plot->z) && reader.f64(plot->depth) && reader.u32(plot->backColor)
                && reader.u32(count);
            // A nested object takes at least its 16-byte header.
            if (!ok || !reader.has(count, 16))
                return kERROR_STREAM;
            // The count comes from the stream, so it is checked against the remaining data before
            // memory is reserved: 10 elements need at least 160 bytes. The reserve also keeps
            // push_back in the loop below from throwing.
            plot->elements.reserve(count);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        for (k32u i = 0; i < count; ++i) {
            kObject element = nullptr;
            kStatus status = reader.object(&element);
            if (status <= 0)
                return status;
            Data* data = asData(element);
            // Applies the same no-nested-plots rule as kPlot_Add. The element is not in the plot
            // yet, so it has to be disposed of here.
            if (!data || data->type() == kTYPE_PLOT) {
                kData_Dispose(element);
                return kERROR_STREAM;
            }
            plot->elements.push_back(data);
        }
        *object = plot.release();
        return kOK;
    }

private:
    void disposeElements()
    {
        for (Data* element : elements)
            kData_Dispose(element->handle());
        elements.clear();
    }
};

// Constructed during static initialisation, this ties the plot type to Plot::read without any
// explicit call.
const DataReaderRegistration registration(kTYPE_PLOT, &Plot::read);

Plot* asPlot(kObject handle)
{
    return as<Plot>(handle, kTYPE_PLOT);
}

// Tells the two failures apart: a null handle gives kERROR_HANDLE, an object of another type
// kERROR_TYPE. *plot is null in both cases.
kStatus plotOf(kPlot handle, Plot** plot)
{
    *plot = asPlot(handle);
    if (!*plot)
        return handle ? kERROR_TYPE : kERROR_HANDLE;
    return kOK;
}

// The index must be 0 to 4, in the order listed at titles; the callers pass constants. Null text
// empties the title.
kStatus setTitle(kPlot handle, int index, const kChar* text)
{
    Plot* p = nullptr;
    kStatus status = plotOf(handle, &p);
    if (status <= 0)
        return status;
    try {
        p->titles[index] = text ? text : "";
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

// The returned pointer belongs to the plot and holds until that title is set again or the plot is
// destroyed.
const kChar* title(kPlot handle, int index)
{
    const Plot* p = asPlot(handle);
    return p ? p->titles[index].c_str() : "";
}

} // namespace

} // namespace corra

using namespace corra;

extern "C" {

kStatus kPlot_Construct(kPlot* plot)
{
    return construct<Plot>(plot);
}

// On success the plot owns the item and the caller must no longer dispose of it; after an error it
// remains the caller's.
kStatus kPlot_Add(kPlot plot, kObject item)
{
    Plot* p = nullptr;
    kStatus status = plotOf(plot, &p);
    if (status <= 0)
        return status;
    Data* element = asData(item);
    if (!element)
        return item ? kERROR_TYPE : kERROR_PARAMETER;
    if (element->type() == kTYPE_PLOT) // a plot inside a plot could close a cycle
        return kERROR_TYPE;
    // Compares addresses, not contents, so two equal but separate objects may both be added.
    for (const Data* existing : p->elements) {
        if (existing == element) // owned once, disposed once
            return kERROR_PARAMETER;
    }
    return p->add(element);
}

// Creates the graphic inside the plot: the caller gets a handle to fill it in, but the plot owns
// it. The output stays null on every failure.
kStatus kPlot_AddGraphic(kPlot plot, const kChar* label, kGraphic* graphic)
{
    if (!graphic)
        return kERROR_PARAMETER;
    *graphic = nullptr;
    Plot* p = nullptr;
    kStatus status = plotOf(plot, &p);
    if (status <= 0)
        return status;
    Graphic* g = nullptr;
    status = make(&g);
    if (status <= 0)
        return status;
    try {
        g->setLabel(label ? label : "");
    } catch (const std::bad_alloc&) {
        // Until add succeeds no plot owns the graphic, so both error paths delete it directly.
        delete g;
        return kERROR_MEMORY;
    }
    status = p->add(g);
    if (status <= 0) {
        delete g;
        return status;
    }
    *graphic = g->handle();
    return kOK;
}

kSize kPlot_Count(kPlot plot)
{
    const Plot* p = asPlot(plot);
    return p ? p->elements.size() : 0;
}

// The element stays owned by the plot, so the handle must not be disposed of or used after the
// plot is gone.
kObject kPlot_At(kPlot plot, kSize index)
{
    const Plot* p = asPlot(plot);
    return (p && index < p->elements.size()) ? p->elements[index]->handle() : nullptr;
}

kStatus kPlot_SetWorld(kPlot plot, k32f x, k32f y, k32f width, k32f height)
{
    Plot* p = nullptr;
    kStatus status = plotOf(plot, &p);
    if (status > 0)
        p->world = { x, y, width, height };
    return status;
}

kRect32f kPlot_World(kPlot plot)
{
    const Plot* p = asPlot(plot);
    // A bad handle gives an empty rectangle, which differs from the 1 by 1 world of a new plot.
    return p ? p->world : kRect32f { 0, 0, 0, 0 };
}

// Stops at the first failure without undoing earlier steps: if the x title runs out of memory, the
// main title is already changed and the y title is still the old one.
kStatus kPlot_SetTitles(kPlot plot, const kChar* title, const kChar* xTitle, const kChar* yTitle)
{
    kStatus status = setTitle(plot, 0, title);
    if (status > 0)
        status = setTitle(plot, 1, xTitle);
    if (status > 0)
        status = setTitle(plot, 2, yTitle);
    return status;
}

kStatus kPlot_SetZTitle(kPlot plot, const kChar* zTitle)
{
    return setTitle(plot, 3, zTitle);
}

kStatus kPlot_SetProfilerTitle(kPlot plot, const kChar* profilerTitle)
{
    return setTitle(plot, 4, profilerTitle);
}

const kChar* kPlot_Title(kPlot plot)
{
    return title(plot, 0);
}
const kChar* kPlot_XTitle(kPlot plot)
{
    return title(plot, 1);
}
const kChar* kPlot_YTitle(kPlot plot)
{
    return title(plot, 2);
}
const kChar* kPlot_ZTitle(kPlot plot)
{
    return title(plot, 3);
}
const kChar* kPlot_ProfilerTitle(kPlot plot)
{
    return title(plot, 4);
}

kStatus kPlot_SetZ(kPlot plot, k64f z, k64f depth)
{
    Plot* p = nullptr;
    kStatus status = plotOf(plot, &p);
    if (status > 0) {
        p->z = z;
        p->depth = depth;
    }
    return status;
}

k64f kPlot_Z(kPlot plot)
{
    const Plot* p = asPlot(plot);
    return p ? p->z : 0;
}

k64f kPlot_Depth(kPlot plot)
{
    const Plot* p = asPlot(plot);
    return p ? p->depth : 0;
}

kStatus kPlot_SetBackColor(kPlot plot, kColor color)
{
    Plot* p = nullptr;
    kStatus status = plotOf(plot, &p);
    if (status > 0)
        p->backColor = color;
    return status;
}

kColor kPlot_BackColor(kPlot plot)
{
    const Plot* p = asPlot(plot);
    // 0 marks a bad handle here; a new plot reports 0xFF000000.
    return p ? p->backColor : 0;
}

} // extern "C"
