// A tab bar whose tabs can be dragged out. A press on a tab followed by a move of
// more than 5 pixels asks the owner whether that tab may be torn off; a yes tears it
// off at once, a no shows the no-entry cursor until the button is released.
#ifndef TAVIN_CLIENT_CTABCTRLEX_H
#define TAVIN_CLIENT_CTABCTRLEX_H

#include <QCursor>
#include <QPoint>
#include <QTabBar>
#include <functional>
#include <optional>

class CTabCtrlEx : public QTabBar {
    Q_OBJECT
public:
    // Asked once per press when a tab is being dragged: may it be torn off? The point
    // is the cursor in screen coordinates.
    using TearOffQuery = std::function<bool(int tab, const QPoint& screenPos)>;

    // Moves up to this many pixels (Euclidean) from the press point count as a click.
    static constexpr int kDragThreshold = 5;

    explicit CTabCtrlEx(QWidget* parent = nullptr);

    void SetTearOffQuery(TearOffQuery query) { query_ = std::move(query); }

    bool IsPressed() const { return pressed_; }
    int PressedTab() const { return pressedTab_; }
    bool IsDragStarted() const { return dragStarted_; }

signals:
    // The owner agreed: tear `tab` off at `screenPos`.
    void tearOff(int tab, const QPoint& screenPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The tab whose label (not its icon) lies under `pos`, or -1.
    int LabelAt(const QPoint& pos) const;
    void EndPress();

    TearOffQuery query_;
    bool pressed_ = false;
    int pressedTab_ = -1;
    bool dragStarted_ = false;
    QPoint pressPos_;
    std::optional<QCursor> replacedCursor_;
};

#endif
