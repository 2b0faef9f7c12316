// A two-column property grid: a header titled "Property" and "Value", one row per property
// with its name in a label and its value in a line edit, indentation by level, a vertical
// scroll bar, keyboard navigation between the value cells, and notifications to its owner
// when a value cell gains or loses the focus or changes, and when a typed or pasted
// character is to be checked. More value columns can be added.
//
// The rows live in an inner view that an outer view clips; scrolling moves the inner view.
// The id, width, metric and key rules are pure functions in PropertyGridLogic.
#ifndef TAVIN_CLIENT_CPROPERTYCTRL_H
#define TAVIN_CLIENT_CPROPERTYCTRL_H

#include <QString>
#include <QWidget>
#include <vector>

class QHeaderView;
class QLabel;
class QLineEdit;
class QScrollBar;
class QStandardItemModel;

class CPropertyCtrl : public QWidget {
    Q_OBJECT

public:
    // Codes of the value notification (the edit's own notification codes).
    enum EditCode { kSetFocus = 0x100, kKillFocus = 0x200, kChange = 0x300, kUpdate = 0x400 };

    struct Item {
        int level = 0; // indentation steps
        QString name;
        QString value; // of the first value column
        void* data = nullptr; // kept for the caller
    };

    explicit CPropertyCtrl(QWidget* parent = nullptr);
    ~CPropertyCtrl() override;

    // Replaces all rows.
    void SetItems(const Item* items, int count);
    // Appends rows; the index of the first added row.
    int AddItems(const Item* items, int count);
    // Fills at most min(rows, capacity) items; the number filled.
    int GetItems(Item* items, int capacity) const;
    int GetItemCount() const { return static_cast<int>(rows_.size()); }
    // The first row with that data, or -1.
    int FindItem(void* data) const;
    void* GetItemData(int row) const;
    int SetItemData(int row, void* data);

    void SetItemName(int row, const QString& text);
    int GetName(int row, QString* text) const;
    int SetName(int row, const QString& text);
    // Sets the first value without notifications and selects it all.
    void SetItemValue(int row, const QString& text);
    int GetValue(int row, int column, QString* text) const;
    int SetValue(int row, int column, const QString& text);

    QLabel* GetNameWindow(int row) const;
    QLineEdit* GetValueWindow(int row, int column) const;

    int RemoveItem(int row);
    void RemoveAllItems();

    // Inserts a value column titled `title` after column `after` (-1: at the end).
    int AddColumn(const QString& title, int after);
    int GetColumnCount() const { return columns_; }
    void SetPropertyTitle(const QString& text);
    void SetValueTitle(const QString& text);
    int GetColumnWidth(int index) const;
    // The next column, when there is one, changes by the opposite amount.
    void SetColumnWidth(int width, int index);

    int GetSelectedItem() const { return selected_; }
    void EnsureVisible(int row);
    int RowHeight() const { return rowHeight_; }
    int ScrollOffset() const { return scrollY_; }

signals:
    // A value edit of `row` got the focus, lost it, or its text changed (not while updating).
    void ValueNotification(int row, void* data, QLineEdit* edit, int code);
    // A character typed or pasted into a value edit of `row`; setting `refuse` drops it.
    void CharacterCheck(int row, void* data, int character, bool* refuse);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class InnerView;
    class ValueEdit;
    friend class InnerView;
    friend class ValueEdit;

    struct Row {
        int level = 0;
        void* data = nullptr;
        QLabel* name = nullptr;
        std::vector<ValueEdit*> values;
    };

    void MakeRowWindows(Row& row);
    void DestroyRowWindows(Row& row);
    void RenumberIds();
    void Layout();
    void SetScroll(int offset);
    void Select(int row);
    void FocusCell(int row, int column);
    // Navigation and checks asked by a value edit.
    bool Navigate(ValueEdit* edit, int key);
    bool Accepts(ValueEdit* edit, QChar character);
    void OnEditFocus(ValueEdit* edit, bool in);
    void OnEditChanged(ValueEdit* edit);
    void OnCellClicked(int row, int column);
    void OnHeaderResized(int index, int oldSize, int newSize);
    int RowOf(const QWidget* window) const;
    void PaintGrid(QWidget* view, QPainter& painter);

    QStandardItemModel* titles_ = nullptr;
    QHeaderView* header_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QWidget* outer_ = nullptr;
    InnerView* inner_ = nullptr;
    QRect viewRect_;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    int scrollY_ = 0;
    int rowHeight_ = 0;
    int nameInset_ = 0;
    int valueInset_ = 0;
    int indentStep_ = 0;
    std::vector<int> widths_;
    int columns_ = 1;
    std::vector<Row> rows_;
    int selected_ = -1;
    bool updating_ = false;
    bool inHeaderResize_ = false;
};

#endif
