// Base of the plug-in's configuration pages: a child widget laid out in dialog units like the
// page templates (220 x 175 units, a description static at the top whose placeholder Activate
// replaces). Control ids are the controls' object names. A page serves every node that lists it;
// the client sets the node before each Activate, Apply and Discard.
#ifndef TAVINAPP_PAGEBASE_H
#define TAVINAPP_PAGEBASE_H

#include <DialogUnits.h>
#include <QWidget>
#include <corra/types.h>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TavinHost;
class TavinNode;

class CPageBase : public QWidget {
public:
    static constexpr int kTemplateWidth_dlu = 220;
    static constexpr int kTemplateHeight_dlu = 175;
    static constexpr const char* kPlaceholder = "The Quick Brown Fox Jumps Over The Lazy Dog";

    // `descriptionId` and `descriptionHeight_dlu` place the template's description static.
    CPageBase(int templateId, int descriptionId, int descriptionHeight_dlu, QWidget* parent);
    ~CPageBase() override = default;

    virtual kStatus SetHost(TavinHost* host);
    virtual kStatus SetNode(TavinNode* node);
    // The caption, cut to the capacity and always terminated.
    virtual kStatus GetName(char* buffer, int capacity);
    virtual kStatus Activate() { return kOK; }
    virtual kStatus Deactivate() { return kOK; }
    virtual kStatus Apply() { return kOK; }
    virtual kStatus Discard() { return kOK; }
    virtual kStatus OnStart() { return kOK; }
    virtual kStatus OnStop() { return kOK; }

    void SetName(const char* name) { name_ = name ? name : ""; }
    // Tells the host first, then keeps the flag.
    void SetModified(int modified);
    int TemplateId() const { return templateId_; }
    TavinNode* Node() const { return node_; }

protected:
    QLabel* AddStatic(int id, const char* text, int x, int y, int width, int height);
    QGroupBox* AddGroupBox(const char* text, int x, int y, int width, int height);
    // An edit that refuses anything but a 32-bit signed decimal number.
    QLineEdit* AddNumberEdit(int id, int x, int y, int width, int height);
    // A drop-down list without an edit field, so an entry is always chosen from the list.
    QComboBox* AddDropDown(int id, int x, int y, int width, int height);
    QCheckBox* AddCheckBox(int id, int x, int y, int width, int height);
    QPushButton* AddButton(int id, const char* text, int x, int y, int width, int height);
    void SetDescription(const char* text);
    // What a page that runs no mode does first when shown: its description, the "Dummy" mode and
    // the run commands disabled. The first failure of the host.
    kStatus ShowWithoutMode(const char* description);
    // Marks the page modified through the host unless the page is filling its own controls.
    void ControlChanged();

    // Set while the page fills its own controls, so their change notifications are not edits.
    class LoadingScope {
    public:
        explicit LoadingScope(CPageBase* page)
            : page_(page)
        {
            ++page_->loading_;
        }
        ~LoadingScope() { --page_->loading_; }
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;

    private:
        CPageBase* page_;
    };
    bool IsLoading() const { return loading_ > 0; }

    TavinHost* host_ = nullptr;
    TavinNode* node_ = nullptr;
    int modified_ = 0;
    std::string name_;
    DialogUnits units_;
    QLabel* description_ = nullptr;

private:
    int templateId_;
    int loading_ = 0;
};

#endif
