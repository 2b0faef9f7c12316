// The client's own side of every tree item's node pair: the node base class, the three
// built-in nodes (system, station, sensor) and their factory, and the page base class
// with the client's own page 136 "Client" and its factory.
#ifndef TAVIN_CLIENT_BUILTINNODES_H
#define TAVIN_CLIENT_BUILTINNODES_H

#include "plugin_api/TavinNode.h"
#include "plugin_api/TavinPage.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QComboBox;

class CConfigNodeBase : public TavinNode {
public:
    kStatus Init(const NodeInfo* info, TavinNode* parent, TavinHost* host) override;
    // Set-up-only nodes (a server not configured) list page list B only; others A then B.
    kStatus GetPages(int* pageIds, int* count) override;
    kStatus Destroy() override;

    virtual ~CConfigNodeBase() = default;
    // Called at the end of Init.
    virtual void OnInit(const NodeInfo* info) { }

    int NodeType() const { return nodeType_; }
    bool IsSetupOnly() const { return setupOnly_; }
    TavinNode* Parent() const { return parent_; }

protected:
    TavinHost* host_ = nullptr;
    TavinNode* parent_ = nullptr;
    int nodeType_ = 0;
    bool setupOnly_ = false;
    std::vector<int> pagesA_;
    std::vector<int> pagesB_;
};

// A sensor (node type 4): lists no pages.
class CIntSensorData : public CConfigNodeBase {
public:
    void OnInit(const NodeInfo* info) override;
    kStatus GetPages(int* pageIds, int* count) override;
    const std::string& ParentPath() const { return parentPath_; }
    const std::string& Name() const { return name_; }

private:
    std::string parentPath_;
    std::string name_;
};

// A station (node type 3): lists no pages.
class CIntServerData : public CConfigNodeBase {
public:
    void OnInit(const NodeInfo* info) override;
    kStatus GetPages(int* pageIds, int* count) override;
    virtual int GetNodeType() const { return kNODE_STATION; }
    k32u Serial() const { return serial_; }

private:
    k32u serial_ = 0;
};

// The system (node type 0): page 136 while the advanced switch is on.
class CIntSystemData : public CConfigNodeBase {
public:
    // `advanced` tells whether the advanced switch is on; unset: the core object's.
    explicit CIntSystemData(std::function<bool()> advanced = {});
    kStatus GetPages(int* pageIds, int* count) override;
    virtual int GetNodeType() const { return kNODE_SYSTEM; }

private:
    std::function<bool()> advanced_;
};

// Node types 0, 3 and 4 get a built-in node, initialised; any other type gets none and kOK.
kStatus CreateBuiltInNode(const NodeInfo* info, TavinNode* parent, TavinHost* host, TavinNode** node);

class CConfigPageBase : public TavinPage {
public:
    explicit CConfigPageBase(int templateId);

    // Makes the page's widget under the host's parent window; kERROR_OS without one.
    kStatus Create(TavinHost* host) override;
    kStatus SetNode(TavinNode* node) override;
    kStatus GetHwnd(QWidget** window) override;
    kStatus GetName(char* buffer, int capacity) override;
    kStatus Destroy() override;

    int TemplateId() const { return templateId_; }
    bool IsModified() const { return modified_; }
    TavinNode* Node() const { return node_; }

protected:
    virtual ~CConfigPageBase();
    // The page's controls inside `page`.
    virtual void BuildControls(QWidget* page) { }
    virtual const char* Name() const { return "Default Name"; }
    // The user changed something: the page and the host record it.
    void MarkModified();

    TavinHost* host_ = nullptr;
    TavinNode* node_ = nullptr;
    bool modified_ = false;
    QPointer<QWidget> widget_;

private:
    int templateId_;
};

// Page 136 "Client": the processing algorithm and, in the place "1029", its parameters.
class CClientPipePage : public CConfigPageBase {
public:
    static constexpr int kPageId = 136;
    CClientPipePage();

    kStatus Discard() override;
    int Selection() const { return selection_; }

protected:
    void BuildControls(QWidget* page) override;
    const char* Name() const override { return "Client"; }

private:
    QComboBox* combo_ = nullptr;
    int selection_ = -1;
};

// Page 136 made and created; kERROR_PARAMETER for any other id, kERROR_OS when the page
// cannot be created.
kStatus CreateBuiltInPage(int pageId, TavinHost* host, TavinPage** page);

#endif
