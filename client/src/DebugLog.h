// The client's debug log "Tavin.debug.log" in the program's folder, appended across
// runs, and the two functions that write to it. Several threads write it (the UI,
// job threads, the upgrade transfer), so each line is written whole under a lock in
// one append.
#ifndef TAVIN_CLIENT_DEBUGLOG_H
#define TAVIN_CLIENT_DEBUGLOG_H

#include <corra/types.h>
#include <string>

constexpr const char* kDebugLogFileName = "Tavin.debug.log";

// Opens "<program folder>/Tavin.debug.log" for appending; false when it cannot be opened.
bool OpenDebugLog();
// Opens `path` for appending (the program's own log uses OpenDebugLog).
bool OpenDebugLogAt(const std::string& path);
void CloseDebugLog();
bool IsDebugLogOpen();

// For a caught exception: logs the message (without the detail) at error level in the
// log window, prints "<message> - <detail>" on the console and writes
// "[%Y/%m/%d %H:%M:%S] <message>-<detail>" to the debug log.
void ReportError(const char* detail, const char* format, ...) kPRINTF_FORMAT(2, 3);
// Prints the text on the console and writes "[%Y/%m/%d %H:%M:%S] <text>" to the debug log.
void DebugMessage(const char* format, ...) kPRINTF_FORMAT(1, 2);

// The local-time prefix of every debug-log line ("" when the time cannot be formatted).
std::string DebugLogTimePrefix();

#endif
