/*
 * Passes each argument after the program name to ParseParam, less one leading "/" or "-"; a bare
 * "advanced" arrives with `flag` false and changes nothing.
 */
#include "CCmdParser.h"

#include <strings.h>

void CCmdParser::ParseParam(const char* param, bool flag, bool)
{
    if (flag && param && ::strcasecmp(param, "advanced") == 0)
        advanced_ = 1;
}

void CCmdParser::ParseCommandLine(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QByteArray param = arguments[i].toLocal8Bit();
        const bool flag = param.startsWith('/') || param.startsWith('-');
        if (flag)
            param.remove(0, 1);
        ParseParam(param.constData(), flag, i + 1 == arguments.size());
    }
}
