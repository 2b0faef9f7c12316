/*
 * Shows a string object as read-only text, and for an object of another type a line with its type
 * name. SetData only stores the object in pending_ under the lock; a timer calls ProcessDataQueue,
 * which moves it to shown_ and redraws. There is one pending slot, so of several objects set
 * between two ticks only the last is displayed. The view owns both objects.
 */
#include "VisualizerRules.h"

#include <QFont>
#include <QPalette>
#include <cstdio>
#include <vexal/kTextView.h>

kTextView::kTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, QColor(240, 240, 240));
    pal.setColor(QPalette::Base, QColor(20, 20, 20));
    setPalette(pal);

    timer_.setInterval(TIMER_PERIOD_MS);
    connect(&timer_, &QTimer::timeout, this, [this] { ProcessDataQueue(); });
    timer_.start();
}

kTextView::~kTextView()
{
    timer_.stop();
    kData_Dispose(pending_);
    kData_Dispose(shown_);
}

int kTextView::CanVisualize(void* data)
{
    return vexal::TextViewCanVisualize(static_cast<kObject>(data));
}

// Passing null discards an object still waiting, while the text on display stays.
kStatus kTextView::SetData(void* data)
{
    kObject replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        replaced = pending_;
        pending_ = static_cast<kObject>(data);
    }
    // An object never shown is disposed of outside the lock: disposing may take long.
    if (replaced)
        kData_Dispose(replaced);
    return kOK;
}

kStatus kTextView::CurrentData(void** data)
{
    return vexal::CloneShown(shown_, data);
}

kStatus kTextView::ProcessDataQueue()
{
    kObject taken = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emptying the slot under the lock hands ownership to this call, so SetData cannot dispose
        // of the same object.
        taken = pending_;
        pending_ = nullptr;
    }
    if (!taken)
        return kOK;
    kData_Dispose(shown_);
    shown_ = taken;
    UpdateView();
    return kOK;
}

void kTextView::UpdateView()
{
    if (!shown_)
        return;
    if (kObject_Is(shown_, kTYPE_STRING)) {
        const kSize length = kString_Length(shown_);
        // The length is passed on, so the text does not end at an embedded zero byte.
        setPlainText(QString::fromUtf8(kString_Chars(shown_), static_cast<qsizetype>(length)));
        return;
    }
    char name[32] = "";
    if (!kSUCCESS(kType_Name(kObject_Type(shown_), name, sizeof name)))
        name[0] = '\0';
    char text[64];
    // The prefix takes 11 characters and the name at most 31, so the line fits in 64 bytes.
    std::snprintf(text, sizeof text, "Data Type: %s", name);
    setPlainText(QString::fromUtf8(text));
}
