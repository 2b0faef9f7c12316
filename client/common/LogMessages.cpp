/*
 * Turns printf-style log calls into kInfoLog calls, with one shared function choosing the kind of
 * entry from a numeric level.
 */
#include "LogMessages.h"

#include "kInfoLog.h"

// Reads the arguments through the caller's va_list, so the caller must not reuse it afterwards,
// only end it.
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
    // Level 0 arrives here, as does any unlisted value: 7 is logged as information, not dropped.
    default:
        kInfoLog::LogInfoV(format, args);
        break;
    }
}

// Variable arguments cannot be passed on directly, so each generated function wraps them in a
// va_list.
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
