// The client's command line: one switch, "advanced", written "/advanced" or
// "-advanced" in any case. Everything else is ignored.
#ifndef TAVIN_CLIENT_CCMDPARSER_H
#define TAVIN_CLIENT_CCMDPARSER_H

#include <QStringList>

class CCmdParser {
public:
    // One parameter; `flag` when it was written with a leading "/" or "-" (already removed).
    void ParseParam(const char* param, bool flag, bool last);
    // All of a program's arguments; the first (the program) is skipped.
    void ParseCommandLine(const QStringList& arguments);

    int Advanced() const { return advanced_; }

private:
    int advanced_ = 0;
};

#endif
