// The 2-D display's context menu as a model of ids, codes and callbacks, shown with QMenu::exec.
// Ids run from first + 1 up to first + count; a full menu refuses further items.
#ifndef VEXAL_DISPLAY2D_CONTEXTMENU_H
#define VEXAL_DISPLAY2D_CONTEXTMENU_H

#include <corra/corra.h>
#include <string>
#include <vector>
#include <vexal/VexalExport.h>

class QWidget;

class VEXAL_API ContextMenu {
public:
    using Callback = kStatus (*)(void* owner, unsigned code);

    struct Item {
        unsigned id = 0; // 0 for separators and sub-menu heads
        unsigned code = 0;
        Callback callback = nullptr;
        void* owner = nullptr;
        std::string text;
        bool enabled = true;
        bool checked = false;
        bool separator = false;
        int subMenu = -1; // index into subMenus() of the sub-menu holding it, -1 for the root
    };

    static kStatus Construct(ContextMenu** menu, unsigned firstId, unsigned idCount);
    kStatus Destroy();

    void Clear();
    kStatus BeginSubMenu(const char* name);
    void EndSubMenu();
    void AddSeparator();
    kStatus AddItem(
        const char* text, unsigned code, Callback callback, void* owner, bool enabled, bool checked);
    // Shows the menu at a screen point; the chosen item's callback runs. No choice gives kOK.
    kStatus Track(int x, int y, QWidget* owner);
    // Runs the callback of the item with `id`; kERROR for an unknown id.
    kStatus Dispatch(unsigned id);

    const std::vector<Item>& Items() const { return items_; }
    const std::vector<std::string>& SubMenus() const { return subMenus_; }

private:
    ContextMenu(unsigned firstId, unsigned idCount);

    unsigned first_;
    unsigned count_;
    unsigned next_;
    int open_ = -1;
    std::vector<Item> items_;
    std::vector<std::string> subMenus_;
};

#endif
