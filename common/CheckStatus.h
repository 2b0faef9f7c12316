// Failed platform statuses as exceptions: every Corra call of the client and the
// simulator passes its status through CheckStatus with the caller's qualified name
// and source line, so an operation reads as a straight sequence of calls and the
// user action that started it catches one exception at the window boundary.
#ifndef TAVIN_COMMON_CHECKSTATUS_H
#define TAVIN_COMMON_CHECKSTATUS_H

#include <corra/types.h>
#include <exception>
#include <string>

// The description of a status code ("Out of memory" for -995); "Error not recognized"
// for codes without one.
const char* StatusText(kStatus status);

// Carries the failed status. what() is the text given at construction followed by the
// status description in parentheses, or the bare description when the text is empty.
class corra_exception : public std::exception {
public:
    corra_exception(const char* text, kStatus status);
    corra_exception(const std::string& text, kStatus status);

    const char* what() const noexcept override;

    kStatus Status() const noexcept { return status_; }
    const std::string& Text() const noexcept { return text_; }
    const std::string& Message() const noexcept { return message_; }

private:
    kStatus status_;
    std::string text_;
    std::string message_;
};

// Returns when status is greater than zero; otherwise throws corra_exception with the
// text "Exception: <where>:<line>" ("Exception: CServer::ReadFile:212(Error in stream)").
void CheckStatus(kStatus status, const char* where, unsigned line);

#endif
