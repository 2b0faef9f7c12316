// Turns a page widget class into the client's TavinPage. The wrapper owns the page; the widget is
// made by Create (as a child of the host's page area) and deleted at once by Destroy, never later
// from the event loop, because the module may be unloaded right after.
#ifndef TAVINAPP_PAGEWRAPPER_H
#define TAVINAPP_PAGEWRAPPER_H

#include "PageText.h"

#include <TavinHost.h>
#include <TavinPage.h>
#include <new>

template <class Page, int TemplateId> class CPageWrapper final : public TavinPage {
public:
    CPageWrapper() = default;
    virtual ~CPageWrapper() { delete page_; }
    CPageWrapper(const CPageWrapper&) = delete;
    CPageWrapper& operator=(const CPageWrapper&) = delete;

    kStatus Create(TavinHost* host) override
    {
        if (page_)
            return kERROR_OS;
        QWidget* parent = nullptr;
        if (host)
            host->GetParentWindow(&parent);
        page_ = new (std::nothrow) Page(parent);
        if (!page_)
            return kERROR_OS;
        return page_->SetHost(host);
    }
    kStatus SetNode(TavinNode* node) override { return page_ ? page_->SetNode(node) : kERROR; }
    kStatus Apply() override { return page_ ? page_->Apply() : kERROR; }
    kStatus Discard() override { return page_ ? page_->Discard() : kERROR; }
    kStatus Activate() override { return page_ ? page_->Activate() : kERROR; }
    kStatus OnStart() override { return page_ ? page_->OnStart() : kERROR; }
    kStatus OnStop() override { return page_ ? page_->OnStop() : kERROR; }
    kStatus Deactivate() override { return page_ ? page_->Deactivate() : kERROR; }
    kStatus GetHwnd(QWidget** window) override
    {
        if (!window)
            return kERROR_PARAMETER;
        *window = page_;
        return page_ ? kOK : kERROR;
    }
    // The caption is known before the widget exists.
    kStatus GetName(char* buffer, int capacity) override
    {
        return page_ ? page_->GetName(buffer, capacity) : CopyName(Page::kCaption, buffer, capacity);
    }
    kStatus Destroy() override
    {
        delete this;
        return kOK;
    }

    static constexpr int kTemplateId = TemplateId;
    Page* GetPage() const { return page_; }

private:
    Page* page_ = nullptr;
};

#endif
