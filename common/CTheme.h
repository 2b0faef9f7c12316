// Visual-styles helper shared with the simulator's buttons. Qt's styles draw themed
// controls themselves, so no theme is ever open here and every wrapper reports false:
// callers take their plain drawing path.
#ifndef TAVIN_COMMON_CTHEME_H
#define TAVIN_COMMON_CTHEME_H

#include <QString>

class QPainter;
class QRect;
class QSize;
class QWidget;

class CTheme {
public:
    CTheme() = default;
    virtual ~CTheme() { Close(); }

    // False: there is no theme library to open a theme with.
    bool Open(QWidget* window, const QString& classList);
    bool Reopen();
    void Refresh();
    void Close();
    bool IsOpen() const { return open_; }

    bool GetPartSize(
        QPainter* painter, int part, int state, const QRect* rect, int sizeKind, QSize* size) const;
    bool GetBackgroundContentRect(
        QPainter* painter, int part, int state, const QRect& bounds, QRect* content) const;
    bool DrawBackground(QPainter* painter, int part, int state, const QRect& rect, const QRect* clip) const;
    bool DrawParentBackground(QPainter* painter, const QRect& rect) const;
    bool GetTextExtent(QPainter* painter, int part, int state, const QString& text, int flags,
        const QRect* bounds, QRect* extent) const;
    bool DrawText(QPainter* painter, int part, int state, const QString& text, int flags, int flags2,
        const QRect& rect) const;
    bool IsBackgroundPartiallyTransparent(int part, int state) const;

private:
    bool open_ = false;
    QWidget* window_ = nullptr;
    QString classList_;
};

#endif
