/*
 * Remembers the window and class list of a request, then goes through Reopen and Close, which
 * leave open_ false. The drawing and measuring calls ignore their arguments and leave output
 * parameters unwritten, so callers must not read those after a false result.
 */
#include "CTheme.h"

bool CTheme::Open(QWidget* window, const QString& classList)
{
    if (open_)
        return false;
    window_ = window;
    classList_ = classList;
    return Reopen();
}

bool CTheme::Reopen()
{
    // Close clears open_ and nothing sets it afterwards, so the result is false.
    Close();
    return open_;
}

void CTheme::Refresh()
{
    Reopen();
}

void CTheme::Close()
{
    open_ = false;
}

bool CTheme::GetPartSize(QPainter*, int, int, const QRect*, int, QSize*) const
{
    return false;
}
bool CTheme::GetBackgroundContentRect(QPainter*, int, int, const QRect&, QRect*) const
{
    return false;
}
bool CTheme::DrawBackground(QPainter*, int, int, const QRect&, const QRect*) const
{
    return false;
}
bool CTheme::DrawParentBackground(QPainter*, const QRect&) const
{
    return false;
}
bool CTheme::GetTextExtent(QPainter*, int, int, const QString&, int, const QRect*, QRect*) const
{
    return false;
}
bool CTheme::DrawText(QPainter*, int, int, const QString&, int, int, const QRect&) const
{
    return false;
}
bool CTheme::IsBackgroundPartiallyTransparent(int, int) const
{
    return false;
}
