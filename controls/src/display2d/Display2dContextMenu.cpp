/*
 * Builds a context menu as a flat list of items and turns it into Qt menus when it is shown. Items
 * added between BeginSubMenu and EndSubMenu carry the index of the open sub-menu, and the others
 * belong to the root. Track rebuilds the Qt menus from that list on each call, then passes the
 * chosen id to Dispatch, which runs the callback. Dispatch needs no window, so it can also be
 * called directly.
 */
#include "display2d/Display2dContextMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <map>
#include <new>

ContextMenu::ContextMenu(unsigned firstId, unsigned idCount)
    : first_(firstId)
    , count_(idCount)
    , next_(firstId + 1)
{
}

kStatus ContextMenu::Construct(ContextMenu** menu, unsigned firstId, unsigned idCount)
{
    auto* made = new (std::nothrow) ContextMenu(firstId, idCount);
    if (!made)
        return kERROR_MEMORY;
    *menu = made;
    return kOK;
}

kStatus ContextMenu::Destroy()
{
    // The object must come from Construct, and the pointer is dead after this call.
    delete this;
    return kOK;
}

void ContextMenu::Clear()
{
    items_.clear();
    subMenus_.clear();
    open_ = -1;
    // Numbering starts over, so an id kept from before Clear may now name a different item.
    next_ = first_ + 1;
}

kStatus ContextMenu::BeginSubMenu(const char* name)
{
    // Sub-menus do not nest: a second one is refused until EndSubMenu is called.
    if (open_ >= 0 || next_ >= first_ + 1 + count_)
        return kERROR;
    std::string cut(name ? name : "");
    if (cut.size() > 127)
        cut.resize(127);
    subMenus_.push_back(cut);
    Item head;
    head.text = cut;
    head.subMenu = static_cast<int>(subMenus_.size()) - 1;
    head.id = 0;
    items_.push_back(head);
    // The head uses up a number although its own id is 0. With first 100 and count 3, one sub-menu
    // leaves room for two items, 102 and 103.
    ++next_;
    open_ = static_cast<int>(subMenus_.size()) - 1;
    return kOK;
}

void ContextMenu::EndSubMenu()
{
    open_ = -1;
}

void ContextMenu::AddSeparator()
{
    // A menu does not begin with a separator.
    if (items_.empty())
        return;
    Item separator;
    separator.separator = true;
    separator.subMenu = open_;
    items_.push_back(separator);
}

kStatus ContextMenu::AddItem(
    const char* text, unsigned code, Callback callback, void* owner, bool enabled, bool checked)
{
    if (next_ >= first_ + 1 + count_)
        return kERROR;
    Item item;
    item.id = next_++;
    item.code = code;
    item.callback = callback;
    item.owner = owner;
    item.text = text ? text : "";
    item.enabled = enabled;
    item.checked = checked;
    item.subMenu = open_;
    items_.push_back(item);
    return kOK;
}

kStatus ContextMenu::Dispatch(unsigned id)
{
    // Separators and heads share id 0, so it must not match. An item without a callback is found
    // and counts as success.
    for (const Item& item : items_)
        if (item.id == id && id != 0)
            return item.callback ? item.callback(item.owner, item.code) : kOK;
    return kERROR;
}

kStatus ContextMenu::Track(int x, int y, QWidget* owner)
{
    QMenu root(owner);
    std::map<int, QMenu*> menus;
    for (const Item& item : items_) {
        // A head is recognised by id 0 and a sub-menu index without the separator flag. It
        // precedes its items in the list, so their QMenu exists by the time they are added.
        if (item.id == 0 && !item.separator && item.subMenu >= 0 && !menus.count(item.subMenu)) {
            menus[item.subMenu] = root.addMenu(QString::fromStdString(item.text));
            continue;
        }
        QMenu* target = item.subMenu >= 0 && menus.count(item.subMenu) ? menus[item.subMenu] : &root;
        if (item.separator) {
            target->addSeparator();
            continue;
        }
        QAction* action = target->addAction(QString::fromStdString(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
        // Unchecked items are not made checkable, so they show no empty check box.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
    }
    // Blocks until the user chooses or dismisses the menu, which gives null. The action belongs to
    // a menu under root, so its id is read while root still exists.
    QAction* chosen = root.exec(QPoint(x, y));
    if (!chosen)
        return kOK;
    return Dispatch(chosen->data().toUInt());
}
