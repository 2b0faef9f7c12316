/*
 * Routes the C calls for collections and iterators to the virtual methods of the object behind the
 * handle. An indexed collection gets an IndexIterator that holds a plain pointer to it, so the
 * collection must outlive the iterator.
 */
#include "Iterator.h"

#include <corra/containers.h>

namespace corra {

kStatus IndexedIterable::newIterator(Iterator** iterator)
{
    IndexIterator* it = nullptr;
    const kStatus status = make(&it, this);
    *iterator = it;
    return status;
}

Iterable* asIterable(kObject handle)
{
    Object* obj = Object::from(handle);
    // Iterable is a separate base beside Object, so the cast must be resolved at run time; a
    // static_cast between the two would not compile.
    return obj ? dynamic_cast<Iterable*>(obj) : nullptr;
}

} // namespace corra

using namespace corra;

extern "C" {

kStatus kCollection_GetIterator(kObject collection, kIterator* iterator)
{
    if (!iterator)
        return kERROR_PARAMETER;
    *iterator = nullptr;
    if (!collection)
        return kERROR_HANDLE;
    Iterable* source = asIterable(collection);
    if (!source)
        return kERROR_TYPE;
    Iterator* it = nullptr;
    const kStatus status = source->newIterator(&it);
    if (status > 0)
        *iterator = it->handle();
    return status;
}

kType kCollection_ItemType(kObject collection)
{
    Iterable* source = asIterable(collection);
    return source ? source->collectionItemType() : kTYPE_NONE;
}

kSize kCollection_Count(kObject collection)
{
    Iterable* source = asIterable(collection);
    return source ? source->collectionCount() : 0;
}

kBool kIterator_HasNext(kIterator iterator)
{
    Iterator* it = as<Iterator>(iterator, kTYPE_ITERATOR);
    return (it && it->hasNext()) ? kTRUE : kFALSE;
}

// Null means either the end or a bad handle; kIterator_HasNext returns kFALSE for both as well.
void* kIterator_Next(kIterator iterator)
{
    Iterator* it = as<Iterator>(iterator, kTYPE_ITERATOR);
    return it ? it->next() : nullptr;
}

} // extern "C"
