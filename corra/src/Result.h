// kResult (44) and kMsg (96): data objects that own their items.
#ifndef CORRA_SRC_RESULT_H
#define CORRA_SRC_RESULT_H

#include "Object.h"

#include <vector>

namespace corra {

// The C functions use the public members directly and do the bounds and type checks themselves.
// Code that replaces an entry of items_ must also dispose of the old handle.
class Result : public Data {
public:
    Result()
        : Data(kTYPE_RESULT)
    {
    }
    ~Result() override { disposeAll(); }

    kStatus init(k64s id, kSize attrCount, kSize itemCount);
    kStatus clone(Data** copy) const override;
    kStatus write(WireWriter& writer) const override;
    static kStatus read(WireReader& reader, Data** object);
    // Exchanges id, attributes, items and label with `other`.
    void swap(Result& other);

    k64s id_ = 0;
    std::vector<k64s> attrs_;
    // Owned handles, null until set. The same handle must not appear twice, since disposeAll
    // disposes of each entry.
    std::vector<kObject> items_;

private:
    void disposeAll();
};

class Msg : public Data {
public:
    Msg()
        : Data(kTYPE_MSG)
    {
    }
    ~Msg() override { kData_Dispose(data_); }

    kStatus clone(Data** copy) const override;
    kStatus write(WireWriter& writer) const override;
    static kStatus read(WireReader& reader, Data** object);

    kStamp stamp_ {};
    // Owned, and may be null; code that replaces it disposes of the old object first.
    kObject data_ = nullptr;
};

inline Result* asResult(kObject handle)
{
    return as<Result>(handle, kTYPE_RESULT);
}
inline Msg* asMsg(kObject handle)
{
    return as<Msg>(handle, kTYPE_MSG);
}

} // namespace corra

#endif
