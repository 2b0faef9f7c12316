/*
 * Shows a grid of properties, each row a name label and one line edit per value column, as child
 * widgets of an inner view that slides under a clipping outer widget. The row list is the state
 * the rest is derived from: a change to rows, column widths, font or size ends in Layout, which
 * recomputes the geometry. Selection follows the keyboard focus: clicks and navigation keys move
 * the focus to an edit, and its focus event then selects the row, scrolls it into view and
 * notifies the owner. The updating_ flag silences notifications while the grid itself writes text
 * or removes rows. Row and column numbers are positions, so they shift when rows or columns are
 * inserted or removed.
 */
#include "CPropertyCtrl.h"

#include "PropertyGridLogic.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>

namespace {

constexpr int kInitialTitleWidth = 20;
constexpr int kAddedColumnWidth = 100;

// The grid's navigation keys, or -1.
int NavigationKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp:
        return static_cast<int>(PropertyGrid::Key::PageUp);
    case Qt::Key_PageDown:
        return static_cast<int>(PropertyGrid::Key::PageDown);
    case Qt::Key_End:
        return static_cast<int>(PropertyGrid::Key::End);
    case Qt::Key_Home:
        return static_cast<int>(PropertyGrid::Key::Home);
    case Qt::Key_Up:
        return static_cast<int>(PropertyGrid::Key::Up);
    case Qt::Key_Down:
        return static_cast<int>(PropertyGrid::Key::Down);
    case Qt::Key_Left:
        return static_cast<int>(PropertyGrid::Key::Left);
    case Qt::Key_Right:
        return static_cast<int>(PropertyGrid::Key::Right);
    default:
        return -1;
    }
}

} // namespace

// The rows' parent: paints the grid lines and cell backgrounds and reports clicks on cells.
class CPropertyCtrl::InnerView : public QWidget {
public:
    explicit InnerView(CPropertyCtrl* grid, QWidget* parent)
        : QWidget(parent)
        , grid_(grid)
    {
        setObjectName(QStringLiteral("1003"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        grid_->PaintGrid(this, painter);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The height test also guards the division below.
        if (event->button() != Qt::LeftButton || grid_->rowHeight_ <= 0)
            return;
        const QPoint at = event->position().toPoint();
        // The row may lie past the last one, since the view can be clicked on its closing line;
        // OnCellClicked does the range check.
        const int row = at.y() / grid_->rowHeight_;
        int x = 0;
        for (int column = 0; column < static_cast<int>(grid_->widths_.size()); ++column) {
            x += grid_->widths_[column];
            // A click exactly on a boundary belongs to the column on its right: with widths 20 and
            // 30, x = 19 is column 0 and x = 20 is column 1.
            if (at.x() < x) {
                grid_->OnCellClicked(row, column);
                return;
            }
        }
    }

private:
    CPropertyCtrl* grid_;
};

// A value cell: passes navigation keys to the grid and asks it about every typed or
// pasted character.
class CPropertyCtrl::ValueEdit : public QLineEdit {
public:
    ValueEdit(CPropertyCtrl* grid, QWidget* parent)
        : QLineEdit(parent)
        , grid_(grid)
    {
        setFrame(false);
        setTextMargins(0, 0, 0, 0);
        setAcceptDrops(false);
        // Its menu would paste around the check.
        setContextMenuPolicy(Qt::NoContextMenu);
        // Fires for typed and programmatic changes alike; OnEditChanged tells them apart by
        // updating_.
        connect(this, &QLineEdit::textChanged, this, [this] { grid_->OnEditChanged(this); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = NavigationKey(event->key());
        // Left and Right stay with the line edit so that the caret can move within the text,
        // whereas Home and End leave the cell. Navigate returns false for an edit that is not in a
        // row, and the key then gets its ordinary handling.
        if (key >= 0 && event->key() != Qt::Key_Left && event->key() != Qt::Key_Right
            && grid_->Navigate(this, key)) {
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::Paste)) {
            Paste();
            event->accept();
            return;
        }
        const QString text = event->text();
        // Control combinations and non-printing keys such as Backspace skip the check, so editing
        // and shortcuts keep working. When a key yields several characters, one refusal drops the
        // whole input.
        if (!text.isEmpty() && text[0].isPrint() && !(event->modifiers() & Qt::ControlModifier)) {
            for (QChar character : text) {
                if (!grid_->Accepts(this, character)) {
                    QApplication::beep();
                    event->accept();
                    return;
                }
            }
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        grid_->OnEditFocus(this, true);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        grid_->OnEditFocus(this, false);
    }

private:
    void Paste()
    {
        const QString text = QApplication::clipboard()->text();
        if (text.isEmpty()) {
            QApplication::beep();
            return;
        }
        // Unlike typing, a paste drops just the refused characters and keeps the rest without a
        // beep: if letters are refused, "1a2" is inserted as "12". The characters are checked one
        // at a time, before any of them is in the text.
        QString accepted;
        for (QChar character : text)
            if (grid_->Accepts(this, character))
                accepted += character;
        insert(accepted);
    }

    CPropertyCtrl* grid_;
};

CPropertyCtrl::CPropertyCtrl(QWidget* parent)
    : QWidget(parent)
{
    // The edits take the focus, not the grid, because selection is driven by their focus events.
    setFocusPolicy(Qt::NoFocus);
    titles_ = new QStandardItemModel(0, 2, this);
    titles_->setHorizontalHeaderLabels({ QStringLiteral("Property"), QStringLiteral("Value") });
    header_ = new QHeaderView(Qt::Horizontal, this);
    header_->setObjectName(QStringLiteral("1000"));
    header_->setModel(titles_);
    header_->setSectionsClickable(false);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    // Lets Layout give a section any width down to zero; a larger minimum would make the header
    // differ from widths_.
    header_->setMinimumSectionSize(0);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // One entry per header column, names first. The size must stay columns_ + 1, as layout and
    // painting index it by column without a check.
    widths_ = { kInitialTitleWidth, kInitialTitleWidth };
    connect(header_, &QHeaderView::sectionResized, this, &CPropertyCtrl::OnHeaderResized);

    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setObjectName(QStringLiteral("1001"));
    // SetScroll also writes to the bar, so this connection re-enters it; its comparison with the
    // current offset ends the loop.
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) { SetScroll(value); });

    outer_ = new QWidget(this);
    outer_->setObjectName(QStringLiteral("1002"));
    inner_ = new InnerView(this, outer_);
    Layout();
}

// The row widgets go here, while the members their callbacks use still exist; left to the base
// class, they would be deleted after those members.
CPropertyCtrl::~CPropertyCtrl()
{
    updating_ = true; // no notifications while the rows go
    RemoveAllItems();
}

// ---- Rows ---------------------------------------------------------------------------------

void CPropertyCtrl::MakeRowWindows(Row& row)
{
    // Plain text keeps markup in a name from being interpreted. The event filter brings clicks on
    // the label to the grid, and the explicit show is needed because children added to a visible
    // parent start hidden.
    row.name = new QLabel(inner_);
    row.name->setTextFormat(Qt::PlainText);
    row.name->installEventFilter(this);
    row.name->show();
    for (int column = 0; column < columns_; ++column) {
        auto* edit = new ValueEdit(this, inner_);
        edit->show();
        row.values.push_back(edit);
    }
}

void CPropertyCtrl::DestroyRowWindows(Row& row)
{
    delete row.name;
    row.name = nullptr;
    for (ValueEdit* edit : row.values)
        delete edit;
    row.values.clear();
}

// Object names encode the position of a cell, so this has to follow each insertion or removal of a
// row or column that leaves rows behind.
void CPropertyCtrl::RenumberIds()
{
    for (int r = 0; r < GetItemCount(); ++r) {
        Row& row = rows_[r];
        row.name->setObjectName(QString::number(PropertyGrid::NameId(r, columns_)));
        for (int column = 0; column < columns_; ++column)
            row.values[column]->setObjectName(QString::number(PropertyGrid::ValueId(r, column, columns_)));
    }
}

// Replaces the rows. The selection is cleared first because its index refers to the old rows; a
// count of 0 leaves the grid empty.
void CPropertyCtrl::SetItems(const Item* items, int count)
{
    Select(-1);
    for (Row& row : rows_)
        DestroyRowWindows(row);
    rows_.clear();
    AddItems(items, count);
}

// Appends rows and returns the index of the first new one. Item carries one value, so further
// value columns start empty.
int CPropertyCtrl::AddItems(const Item* items, int count)
{
    const int first = GetItemCount();
    for (int i = 0; i < count; ++i) {
        Row row;
        row.level = items[i].level;
        row.data = items[i].data;
        MakeRowWindows(row);
        rows_.push_back(std::move(row));
    }
    RenumberIds();
    Layout();
    // The texts are set after the rows are in the list, where their change signals would find a
    // row; the flag keeps this filling silent.
    updating_ = true;
    for (int i = 0; i < count; ++i) {
        rows_[first + i].name->setText(items[i].name);
        rows_[first + i].values[0]->setText(items[i].value);
    }
    updating_ = false;
    return first;
}

// Copies at most `capacity` rows and returns how many; a negative capacity counts as 0. Values
// come from the first value column.
int CPropertyCtrl::GetItems(Item* items, int capacity) const
{
    const int count = std::min(GetItemCount(), std::max(capacity, 0));
    for (int i = 0; i < count; ++i) {
        items[i].level = rows_[i].level;
        items[i].name = rows_[i].name->text();
        items[i].value = rows_[i].values[0]->text();
        items[i].data = rows_[i].data;
    }
    return count;
}

// With duplicate data pointers the first row wins. A null pointer finds the first row that has no
// data.
int CPropertyCtrl::FindItem(void* data) const
{
    for (int i = 0; i < GetItemCount(); ++i)
        if (rows_[i].data == data)
            return i;
    return -1;
}

void* CPropertyCtrl::GetItemData(int row) const
{
    return row >= 0 && row < GetItemCount() ? rows_[row].data : nullptr;
}

int CPropertyCtrl::SetItemData(int row, void* data)
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    rows_[row].data = data;
    return 1;
}

void CPropertyCtrl::SetItemName(int row, const QString& text)
{
    SetName(row, text);
}

int CPropertyCtrl::GetName(int row, QString* text) const
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    *text = rows_[row].name->text();
    return 1;
}

int CPropertyCtrl::SetName(int row, const QString& text)
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    rows_[row].name->setText(text);
    return 1;
}

// The silent way to set a value: no update or change notification is sent, and the text is left
// selected. SetValue is the notifying counterpart.
void CPropertyCtrl::SetItemValue(int row, const QString& text)
{
    if (row < 0 || row >= GetItemCount())
        return;
    updating_ = true;
    rows_[row].values[0]->setText(text);
    rows_[row].values[0]->selectAll();
    updating_ = false;
}

int CPropertyCtrl::GetValue(int row, int column, QString* text) const
{
    QLineEdit* edit = GetValueWindow(row, column);
    if (!edit)
        return 0;
    *text = edit->text();
    return 1;
}

int CPropertyCtrl::SetValue(int row, int column, const QString& text)
{
    QLineEdit* edit = GetValueWindow(row, column);
    if (!edit)
        return 0;
    // Goes through textChanged, so the owner is notified as if the user had typed, provided that
    // the text really differs.
    edit->setText(text);
    return 1;
}

QLabel* CPropertyCtrl::GetNameWindow(int row) const
{
    return row >= 0 && row < GetItemCount() ? rows_[row].name : nullptr;
}

// Null for a row or column out of range; GetValue, SetValue and FocusCell rely on this as their
// bounds check.
QLineEdit* CPropertyCtrl::GetValueWindow(int row, int column) const
{
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= columns_)
        return nullptr;
    return rows_[row].values[column];
}

int CPropertyCtrl::RemoveItem(int row)
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    if (selected_ == row)
        Select(-1);
    // The previous value is restored rather than false, so a removal nested in a silenced section
    // does not turn notifications back on.
    const bool wasUpdating = std::exchange(updating_, true);
    DestroyRowWindows(rows_[row]);
    updating_ = wasUpdating;
    rows_.erase(rows_.begin() + row);
    // Keeps the same row selected after the shift: with row 4 selected, removing row 2 makes it
    // row 3.
    if (selected_ > row)
        --selected_;
    RenumberIds();
    Layout();
    return 1;
}

void CPropertyCtrl::RemoveAllItems()
{
    Select(-1);
    // The destructor calls this with the flag already set, and it must still be set afterwards.
    const bool wasUpdating = std::exchange(updating_, true);
    for (Row& row : rows_)
        DestroyRowWindows(row);
    updating_ = wasUpdating;
    rows_.clear();
    Layout();
}

// ---- Columns ------------------------------------------------------------------------------

int CPropertyCtrl::AddColumn(const QString& title, int after)
{
    // Header columns count the name column, so `at` is never 0 and the names stay first. With one
    // value column, after = 0 gives at = 1, before the existing values, while after = -1, or 2 and
    // above, gives at = 2, the end.
    const int headerColumns = columns_ + 1;
    const int at = after < 0 || after >= headerColumns ? headerColumns : after + 1;
    if (!titles_->insertColumn(at))
        return 0;
    titles_->setHeaderData(at, Qt::Horizontal, title);
    widths_.insert(widths_.begin() + at, kAddedColumnWidth);
    ++columns_;
    for (Row& row : rows_) {
        auto* edit = new ValueEdit(this, inner_);
        edit->show();
        // The row's edits have no entry for the name column, hence one less than the header
        // position.
        row.values.insert(row.values.begin() + (at - 1), edit);
    }
    RenumberIds();
    Layout();
    return 1;
}

void CPropertyCtrl::SetPropertyTitle(const QString& text)
{
    titles_->setHeaderData(0, Qt::Horizontal, text);
}

void CPropertyCtrl::SetValueTitle(const QString& text)
{
    titles_->setHeaderData(1, Qt::Horizontal, text);
}

int CPropertyCtrl::GetColumnWidth(int index) const
{
    return index >= 0 && index < static_cast<int>(widths_.size()) ? widths_[index] : 0;
}

// The neighbour on the right pays for the change, so the sum stays the same: widths 80 and 120
// with column 0 set to 100 become 100 and 100. The last column has no such neighbour, and its
// change is left to the normalising in Layout.
void CPropertyCtrl::SetColumnWidth(int width, int index)
{
    if (index < 0 || index >= static_cast<int>(widths_.size()))
        return;
    const int change = width - widths_[index];
    widths_[index] = width;
    if (index + 1 < static_cast<int>(widths_.size()))
        widths_[index + 1] -= change;
    Layout();
}

void CPropertyCtrl::OnHeaderResized(int index, int, int newSize)
{
    // Layout resizes the sections itself, and each resize is signalled here. Without this test
    // those signals would be taken for user drags and start a nested Layout.
    if (inHeaderResize_)
        return;
    SetColumnWidth(newSize, index);
    inner_->update();
}

// ---- Layout -------------------------------------------------------------------------------

void CPropertyCtrl::Layout()
{
    const QRect client = rect();
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Room for the scroll bar is reserved even when nothing scrolls, so the columns do not jump
    // when the bar becomes active.
    viewRect_ = QRect(client.left(), client.top(), std::max(client.width() - barWidth, 0), client.height());
    const int total = viewRect_.width();
    widths_ = PropertyGrid::NormaliseWidths(widths_, total);

    const QFontMetrics metrics(font());
    const QSize extent = metrics.size(Qt::TextSingleLine, QStringLiteral("000"));
    const PropertyGrid::Metrics grid = PropertyGrid::MetricsFor(extent.width(), extent.height());
    nameInset_ = grid.nameInset;
    valueInset_ = grid.valueInset;
    indentStep_ = grid.indentStep;
    rowHeight_ = grid.rowHeight;

    const int headerHeight = header_->sizeHint().height();
    header_->setGeometry(viewRect_.left(), viewRect_.top(), total, headerHeight);
    inHeaderResize_ = true;
    for (int column = 0; column < static_cast<int>(widths_.size()); ++column)
        header_->resizeSection(column, widths_[column]);
    inHeaderResize_ = false;
    // From here the view rectangle excludes the header: with a client height of 200 and a header
    // of 24, the rows get 176.
    viewRect_.setTop(viewRect_.top() + headerHeight);

    const int textHeight = extent.height();
    for (int r = 0; r < GetItemCount(); ++r) {
        Row& row = rows_[r];
        // Rows are placed in the inner view's own coordinates, without the scroll offset;
        // scrolling moves that view as a whole.
        const int top = r * rowHeight_;
        const int textTop = top + (rowHeight_ - textHeight) / 2;
        const int nameLeft = row.level * indentStep_ + nameInset_;
        row.name->setFont(font());
        // One pixel is left for the grid line, and a deep indent in a narrow column gives width 0
        // instead of a negative one.
        row.name->setGeometry(nameLeft, textTop, std::max(widths_[0] - nameLeft - 1, 0), textHeight);
        int x = widths_[0];
        for (int column = 0; column < columns_; ++column) {
            const int width = widths_[column + 1];
            ValueEdit* edit = row.values[column];
            edit->setFont(font());
            edit->setGeometry(
                x + 1 + valueInset_, textTop, std::max(width - 1 - 2 * valueInset_, 0), textHeight);
            x += width;
        }
    }

    contentWidth_ = total;
    // The extra pixel is the line that closes the last row. It must be set before the bar's range,
    // because narrowing the range can change the bar's value and call SetScroll, which clamps
    // against this height.
    contentHeight_ = GetItemCount() * rowHeight_ + 1;
    const int viewHeight = std::max(viewRect_.height(), 0);
    // Ten rows of 20 pixels need 201; in a view of 150 the range becomes 0 to 51, so the last
    // offset shows exactly the end.
    if (viewHeight < contentHeight_) {
        scrollBar_->setRange(0, contentHeight_ - viewHeight);
        scrollBar_->setPageStep(viewHeight);
        scrollBar_->setSingleStep(rowHeight_);
        scrollY_ = PropertyGrid::ClampScroll(scrollY_, contentHeight_, viewHeight);
        scrollBar_->setValue(scrollY_);
        scrollBar_->setEnabled(isEnabled());
    } else {
        // Reset before the range, so that the value change this may signal finds the offset
        // already at 0.
        scrollY_ = 0;
        scrollBar_->setRange(0, 0);
        scrollBar_->setEnabled(false);
    }
    if (selected_ >= GetItemCount())
        selected_ = -1;

    outer_->setGeometry(viewRect_);
    scrollBar_->setGeometry(viewRect_.right() + 1, client.top(), barWidth, client.height());
    inner_->setGeometry(0, -scrollY_, contentWidth_, contentHeight_);
    inner_->update();
}

// The offset is stored before the bar is updated: the bar's signal calls back in here, finds the
// offset unchanged and returns.
void CPropertyCtrl::SetScroll(int offset)
{
    offset = PropertyGrid::ClampScroll(offset, contentHeight_, viewRect_.height());
    if (offset == scrollY_)
        return;
    scrollY_ = offset;
    scrollBar_->setValue(offset);
    inner_->move(0, -scrollY_);
}

// Scrolls by the least amount that shows the row. An enabled bar stands for content taller than
// the view. With rows of 20 and a view of 100 at offset 0, row 6 spans 120 to 141 and the offset
// becomes 41; going back to row 1 then sets it to 20.
void CPropertyCtrl::EnsureVisible(int row)
{
    if (updating_ || !scrollBar_->isEnabled() || viewRect_.height() <= 0 || row < 0 || row >= GetItemCount())
        return;
    const int top = row * rowHeight_;
    const int bottom = top + rowHeight_ + 1;
    if (top < scrollY_)
        SetScroll(top);
    else if (bottom > scrollY_ + viewRect_.height())
        SetScroll(bottom - viewRect_.height());
}

void CPropertyCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CPropertyCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A disabled grid shows no selection. The Layout below then updates the scroll bar's enabled
    // state and repaints in the disabled colours.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        Select(-1);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        Layout();
}

// ---- Selection, focus and notifications ------------------------------------------------------

void CPropertyCtrl::Select(int row)
{
    // Changes the appearance and the index, not the focus. The label's text colour has to follow
    // because PaintGrid fills the selected name cell with the highlight colour.
    if (selected_ == row)
        return;
    selected_ = row;
    for (int r = 0; r < GetItemCount(); ++r)
        rows_[r].name->setForegroundRole(r == selected_ ? QPalette::HighlightedText : QPalette::WindowText);
    inner_->update();
}

// Compares pointers against the current rows, so an edit still being created is in no row and its
// signals are ignored. Returns -1 for a widget that belongs to no row.
int CPropertyCtrl::RowOf(const QWidget* window) const
{
    for (int r = 0; r < GetItemCount(); ++r) {
        if (rows_[r].name == window)
            return r;
        for (const ValueEdit* edit : rows_[r].values)
            if (edit == window)
                return r;
    }
    return -1;
}

void CPropertyCtrl::FocusCell(int row, int column)
{
    QLineEdit* edit = GetValueWindow(row, column);
    if (!edit)
        return;
    // Selecting the text first lets typing replace the old value. Setting the focus then triggers
    // OnEditFocus, which does the selecting and scrolling.
    edit->selectAll();
    edit->setFocus(Qt::OtherFocusReason);
}

void CPropertyCtrl::OnCellClicked(int row, int column)
{
    // A click beside the edits of the selected row is ignored, which keeps the caret and the
    // partial text selection there.
    if (row < 0 || row >= GetItemCount() || row == selected_)
        return;
    // Header column 0 is the name and leads to the first value; header column 2 is value column 1.
    FocusCell(row, column == 0 ? 0 : column - 1);
}

// Moving between cells sends the old edit its focus-out before the new one's focus-in, so the
// owner gets kKillFocus before kSetFocus, even within one row. The notification carries the row's
// first edit, whichever column has the focus.
void CPropertyCtrl::OnEditFocus(ValueEdit* edit, bool in)
{
    const int row = RowOf(edit);
    if (row < 0)
        return;
    if (in) {
        Select(row);
        EnsureVisible(row);
    } else if (selected_ == row) {
        Select(-1);
    }
    if (!updating_)
        emit ValueNotification(row, rows_[row].data, rows_[row].values[0], in ? kSetFocus : kKillFocus);
}

void CPropertyCtrl::OnEditChanged(ValueEdit* edit)
{
    const int row = RowOf(edit);
    if (row < 0 || updating_)
        return;
    // Typing into a row that was scrolled away with the bar brings it back into view.
    EnsureVisible(row);
    emit ValueNotification(row, rows_[row].data, rows_[row].values[0], kUpdate);
    emit ValueNotification(row, rows_[row].data, rows_[row].values[0], kChange);
}

bool CPropertyCtrl::Accepts(ValueEdit* edit, QChar character)
{
    const int row = RowOf(edit);
    if (row < 0)
        return true;
    // The answer comes back through a pointer to this local, so a slot must be connected directly,
    // not queued. With no slot connected the character is accepted.
    bool refuse = false;
    emit CharacterCheck(row, rows_[row].data, character.unicode(), &refuse);
    return !refuse;
}

bool CPropertyCtrl::Navigate(ValueEdit* edit, int key)
{
    const int row = RowOf(edit);
    if (row < 0)
        return false;
    const auto& values = rows_[row].values;
    const int column = static_cast<int>(std::find(values.begin(), values.end(), edit) - values.begin());
    // Whole rows per page, at least 1 so that a page key still moves in a very low view: 150
    // pixels with rows of 20 give 7.
    const int perPage = rowHeight_ > 0 ? std::max(viewRect_.height() / rowHeight_, 1) : 1;
    const PropertyGrid::Cell target = PropertyGrid::KeyTarget(
        static_cast<PropertyGrid::Key>(key), row, column, GetItemCount(), columns_, perPage);
    // The key counts as handled even when the target is the current cell; its text is then
    // selected again.
    FocusCell(target.row, target.column);
    return true;
}

void CPropertyCtrl::keyPressEvent(QKeyEvent* event)
{
    const int key = NavigationKey(event->key());
    // ValueEdit does not declare Q_OBJECT, so qobject_cast cannot identify it. The row test
    // matters too, since the focused edit may belong to another grid. Unlike the edit's own
    // handler, this one also navigates on Left and Right.
    auto* edit = dynamic_cast<ValueEdit*>(QApplication::focusWidget());
    if (key >= 0 && edit && RowOf(edit) >= 0) {
        Navigate(edit, key);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CPropertyCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const int row = RowOf(qobject_cast<QWidget*>(watched));
        if (row >= 0) {
            // A press of any mouse button on a name moves to the row's first value, even if the
            // row is already selected; the label never sees the event.
            FocusCell(row, 0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Painting ---------------------------------------------------------------------------

void CPropertyCtrl::PaintGrid(QWidget* view, QPainter& painter)
{
    const QPalette& colours = palette();
    const bool enabled = isEnabled();
    painter.fillRect(view->rect(), colours.color(QPalette::Base));
    for (int r = 0; r < GetItemCount(); ++r) {
        const int top = r * rowHeight_;
        int x = 0;
        for (int column = 0; column <= columns_; ++column) {
            // Each cell is one pixel taller than the row, so neighbours share a line: with a
            // height of 20, row 0 covers y 0 to 20 and row 1 covers 20 to 40.
            const QRect cell(x, top, widths_[column], rowHeight_ + 1);
            painter.fillRect(cell, colours.color(QPalette::Button)); // the grid lines
            // Filling the cell first and then its inside leaves a one-pixel frame, which forms the
            // grid. When disabled, both fills have the same colour and the lines disappear.
            const QRect inside = cell.adjusted(1, 1, -1, -1);
            QColor fill = colours.color(QPalette::Base);
            if (!enabled)
                fill = colours.color(QPalette::Button);
            else if (column == 0 && r == selected_)
                fill = colours.color(QPalette::Highlight);
            painter.fillRect(inside, fill);
            x += widths_[column];
        }
    }
}
