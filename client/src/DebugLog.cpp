/*
 * Keeps one process-wide log descriptor and writes timestamped lines to it. ReportError and
 * DebugMessage format their text, print it on the console and pass one finished line to WriteLine.
 * A mutex guards the descriptor, so opening, closing and writing may come from different threads.
 * Lines written while no log is open are dropped from the file but still reach the console.
 */
#include "DebugLog.h"

#include "LogMessages.h"
#include "ProgramFolder.h"

#include <cerrno>
#include <corra/object.h>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_debugLogMutex;
// -1 means that no log is open.
int g_debugLogFd = -1; // guarded by g_debugLogMutex

void WriteLine(const std::string& line)
{
    std::lock_guard lock(g_debugLogMutex);
    if (g_debugLogFd < 0)
        return;
    // O_APPEND makes each write land whole at the end, also beside other writers of the file.
    const char* data = line.data();
    size_t left = line.size();
    // write may take only part of the line: if 40 of 60 bytes went out, the next round sends the
    // remaining 20. EINTR is retried; any other failure drops the rest silently.
    while (left > 0) {
        const ssize_t written = ::write(g_debugLogFd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace

std::string DebugLogTimePrefix()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    char text[128];
    // localtime_r fills the caller's own struct, so threads do not share a static buffer.
    if (!localtime_r(&now, &local) || std::strftime(text, sizeof(text), "[%Y/%m/%d %H:%M:%S] ", &local) == 0)
        return {};
    return text;
}

bool OpenDebugLogAt(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::lock_guard lock(g_debugLogMutex);
    if (g_debugLogFd >= 0)
        ::close(g_debugLogFd);
    // Stored even when open failed: the previous log is closed by then, and -1 turns file logging
    // off.
    g_debugLogFd = fd;
    return fd >= 0;
}

bool OpenDebugLog()
{
    std::string path;
    try {
        path = programFilePath(kDebugLogFileName);
    } catch (const std::exception&) {
        // When the path cannot be built, a log opened earlier stays in use.
        return false;
    }
    return OpenDebugLogAt(path);
}

void CloseDebugLog()
{
    std::lock_guard lock(g_debugLogMutex);
    if (g_debugLogFd >= 0)
        ::close(g_debugLogFd);
    g_debugLogFd = -1;
}

bool IsDebugLogOpen()
{
    std::lock_guard lock(g_debugLogMutex);
    return g_debugLogFd >= 0;
}

void ReportError(const char* detail, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string message = FormatV(format, args);
    va_end(args);
    const char* what = detail ? detail : "";
    // Passed through "%s" so that a percent sign in the finished message is not read as a format
    // again.
    LogErrorMessage("%s", message.c_str());
    kPrintf("%s - %s\n", message.c_str(), what);
    WriteLine(DebugLogTimePrefix() + message + "-" + what + "\n");
}

void DebugMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    kPrintf("%s\n", text.c_str());
    WriteLine(DebugLogTimePrefix() + text + "\n");
}
