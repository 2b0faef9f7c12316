/*
 * Formats printf-style messages and passes them to the information log by level. The four variadic
 * functions made by the macro collect their arguments and call LogLevelMessage, which picks the
 * matching kInfoLog call. FormatV stands apart and returns the text as a string.
 */
#include "LogMessages.h"

#include "kInfoLog.h"

#include <cstdio>
#include <string>

std::string FormatV(const char* format, va_list args)
{
    if (!format)
        return {};
    // The first pass uses up the list it is given, so it works on a copy and `args` stays fresh
    // for a second pass.
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int length = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (length < 0)
        return {};
    // Up to 255 characters fit beside the terminator; from 256 on the text is formatted again at
    // its full length.
    if (static_cast<size_t>(length) < sizeof(small))
        return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length), '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with another null.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void LogLevelMessage(int level, const char* format, va_list args)
{
    switch (level) {
    case 1:
        kInfoLog::LogSuccessV(format, args);
        break;
    case 2:
        kInfoLog::LogAlertV(format, args);
        break;
    case 3:
        kInfoLog::LogErrorV(format, args);
        break;
    default:
        // Level 0 and unknown levels are logged as information, so no message is lost.
        kInfoLog::LogInfoV(format, args);
        break;
    }
}

#define TAVIN_LOG_LEVEL_FUNCTION(name, level)                                                                \
    void name(const char* format, ...)                                                                       \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        LogLevelMessage(level, format, args);                                                                \
        va_end(args);                                                                                        \
    }
TAVIN_LOG_LEVEL_FUNCTION(LogInfoMessage, 0)
TAVIN_LOG_LEVEL_FUNCTION(LogSuccessMessage, 1)
TAVIN_LOG_LEVEL_FUNCTION(LogAlertMessage, 2)
TAVIN_LOG_LEVEL_FUNCTION(LogErrorMessage, 3)
#undef TAVIN_LOG_LEVEL_FUNCTION

void ClearLogWindow()
{
    kInfoLog::ClearLog();
}
