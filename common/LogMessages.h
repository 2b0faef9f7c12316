// The log-level functions: printf-style lines for the log window (kInfoLog), from any
// thread. Levels: 0 information, 1 success, 2 alert, 3 error; any other level is
// logged as information.
#ifndef TAVIN_COMMON_LOGMESSAGES_H
#define TAVIN_COMMON_LOGMESSAGES_H

#include <corra/types.h>
#include <cstdarg>
#include <string>

// The text that a printf-style format makes of its arguments (empty for a null format).
std::string FormatV(const char* format, va_list args) kPRINTF_FORMAT(1, 0);
void LogLevelMessage(int level, const char* format, va_list args) kPRINTF_FORMAT(2, 0);
void LogInfoMessage(const char* format, ...) kPRINTF_FORMAT(1, 2);
void LogSuccessMessage(const char* format, ...) kPRINTF_FORMAT(1, 2);
void LogAlertMessage(const char* format, ...) kPRINTF_FORMAT(1, 2);
void LogErrorMessage(const char* format, ...) kPRINTF_FORMAT(1, 2);
// Deletes every row of the log window.
void ClearLogWindow();

#endif
