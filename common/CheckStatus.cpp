/*
 * Turns a failed status into an exception: CheckStatus formats the place of the call, the
 * constructor appends the description from StatusText, and what() picks the finished message or
 * the bare description.
 */
#include "CheckStatus.h"

#include <cstdio>

// The results are string literals, so callers may keep the pointer and need not free it.
const char* StatusText(kStatus status)
{
    switch (status) {
    case kOK:
        return "The operation completed successfully";
    case kERROR:
        return "Error encountered";
    case kERROR_HANDLE:
        return "Handle is invalid";
    case kERROR_PARAMETER:
        return "Parameter is invalid";
    case kERROR_READ_ONLY:
        return "Parameter/action is read only";
    case kERROR_WRITE_ONLY:
        return "Parameter/action is write only";
    case kERROR_TYPE:
        return "Invalid kType";
    case kERROR_MEMORY:
        return "Out of memory";
    case kERROR_BUSY:
        return "System is busy";
    case kERROR_TIMEOUT:
        return "Action timed out";
    case kERROR_OS:
        return "Error encountered in operating system";
    case kERROR_NOTIMPL:
        return "Not implemented";
    case kERROR_DRIVER:
        return "Error in driver";
    case kERROR_STREAM:
        return "Error in stream";
    case kERROR_VERSION:
        return "Error in version";
    case kERROR_INVALID_GENERATION:
        return "Invalid system generation(era)";
    case kERROR_STATE:
        return "Invalid command for current system state";
    default:
        return "Error not recognized";
    }
}

corra_exception::corra_exception(const char* text, kStatus status)
    : status_(status)
    , text_(text ? text : "")
{
    // Built here because what() is noexcept and returns a pointer, which stays valid as long as
    // the exception does.
    message_ = text_ + "(" + StatusText(status) + ")";
}

// Passes through a C string, so text after an embedded null character is dropped.
corra_exception::corra_exception(const std::string& text, kStatus status)
    : corra_exception(text.c_str(), status)
{
}

const char* corra_exception::what() const noexcept
{
    return text_.empty() ? StatusText(status_) : message_.c_str();
}

void CheckStatus(kStatus status, const char* where, unsigned line)
{
    // Zero counts as a failure too; only positive values pass.
    if (status > 0)
        return;
    char buffer[512];
    // Cuts the text at 511 characters, so a very long `where` can lose the line number.
    std::snprintf(buffer, sizeof(buffer), "Exception: %s:%u", where ? where : "", line);
    throw corra_exception(buffer, status);
}
