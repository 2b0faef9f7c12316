// Internal records of the pipe application and its modes, shared with the engine.
#ifndef CORRA_SRC_PIPEAPP_H
#define CORRA_SRC_PIPEAPP_H

#include "Object.h"

#include <corra/pipe.h>
#include <string>
#include <vector>

namespace corra {

class PipeMode final : public Object {
public:
    PipeMode()
        : Object(kTYPE_PIPE_MODE)
    {
    }
    ~PipeMode() override;

    std::string name;
    kPipeStartFx start = nullptr;
    kPipeStopFx stop = nullptr;
    kPipeProcessFx process = nullptr;
    kPipePauseFx pause = nullptr;
    kPipeResumeFx resume = nullptr;
    k32s inputStyle = 0;
    k32s outputStyle = 0;
    std::vector<kPipeDisplay> displays;

    kStatus addParameter(const kChar* name, kObject value);
    // The value list is made on first use, so a mode without parameters needs no list.
    kStatus ensureValues();
    kArrayList values() const { return values_; }
    const std::vector<std::string>& parameterNames() const { return parameterNames_; }

private:
    std::vector<std::string> parameterNames_;
    kArrayList values_ = nullptr;
};

class PipeApp final : public Object {
public:
    PipeApp()
        : Object(kTYPE_PIPE_APP)
    {
    }
    ~PipeApp() override;

    std::string name;
    k32u major = 0;
    k32u minor = 0;
    std::vector<kPipeMode>& modes() { return modes_; }

private:
    std::vector<kPipeMode> modes_; // owned
};

} // namespace corra

#endif
