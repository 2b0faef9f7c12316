/*
 * Builds and runs the window that offers the listed interfaces and a "Custom" entry beside an
 * address and a mask field. OnInitDialog lays out the controls in dialog units and fills the list,
 * and OnSelectionChanged then copies the chosen interface into the fields or opens them for
 * typing. Combo index i stands for entries_[i], so the two must keep the same order, with "Custom"
 * after the last of them.
 */
#include "kSubnetCtrlImpl.h"

#include "Ipv4Edit.h"

#include <QComboBox>
#include <QLabel>
#include <QResizeEvent>

namespace {
constexpr int kComboRightMargin_px = 5;
}

kSubnetCtrlImpl::kSubnetCtrlImpl(vexal::InterfaceLister lister)
    : lister_(lister ? lister : &vexal::ListSystemInterfaces)
{
}

QRect kSubnetCtrlImpl::DialogUnitsToPixels(int x, int y, int width, int height) const
{
    // Dialog units: a quarter of the average character width, an eighth of the character height.
    const QFontMetrics fm = fontMetrics();
    const int bx = qMax(1, fm.averageCharWidth());
    const int by = qMax(1, fm.height());
    // Multiplying before the integer division keeps the precision. With bx 7 and by 14, the
    // template's 168 x 50 units become 294 x 87 pixels.
    return QRect(x * bx / 4, y * by / 8, width * bx / 4, height * by / 8);
}

void kSubnetCtrlImpl::OnInitDialog()
{
    if (initialised_)
        return;
    const int fieldLeft_px = DialogUnitsToPixels(46, 0, 0, 0).x();
    auto addLabel = [this, fieldLeft_px](const char* text, int x, int y, int w, int h) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        QRect r = DialogUnitsToPixels(x, y, w, h);
        // Fonts here run wider than the template's; a label may use the room up to its field.
        r.setWidth(qMax(r.width(), qMin(label->sizeHint().width(), fieldLeft_px - r.x() - 2)));
        label->setGeometry(r);
    };
    addLabel("Interface:", 0, 3, 34, 8);
    addLabel("IP Address:", 0, 22, 42, 9);
    addLabel("IP Mask:", 0, 37, 44, 9);

    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("1007"));
    combo_->setGeometry(DialogUnitsToPixels(46, 0, 122, 13));
    address_ = new Ipv4Edit(this);
    address_->setObjectName(QStringLiteral("1001"));
    address_->setGeometry(DialogUnitsToPixels(46, 18, 93, 13));
    mask_ = new Ipv4Edit(this);
    mask_->setObjectName(QStringLiteral("1002"));
    mask_->setGeometry(DialogUnitsToPixels(46, 35, 93, 13));

    entries_ = vexal::EnumerateInterfaces(lister_());
    for (const vexal::InterfaceEntry& e : entries_)
        combo_->addItem(QString::fromStdString(e.description));
    combo_->addItem(QStringLiteral("Custom"));
    combo_->setCurrentIndex(0);
    // Connected after the list is filled, so the handler does not run while items are added; the
    // call below sets the fields once.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this] { OnSelectionChanged(); });
    OnSelectionChanged();
    // Set before the resize, because resizeEvent ignores events until then.
    initialised_ = true;
    resize(DialogUnitsToPixels(0, 0, TEMPLATE_WIDTH_DLU, TEMPLATE_HEIGHT_DLU).size());
}

void kSubnetCtrlImpl::OnSelectionChanged()
{
    if (!combo_)
        return;
    const int index = combo_->currentIndex();
    if (index < 0)
        return;
    // With two interfaces the count is 3, so indexes 0 and 1 are interfaces and 2 is "Custom".
    // With none, "Custom" is index 0 and the fields start enabled.
    if (index < combo_->count() - 1 && static_cast<std::size_t>(index) < entries_.size()) {
        address_->SetAddress(entries_[index].address);
        mask_->SetAddress(entries_[index].mask);
        address_->setEnabled(false);
        mask_->setEnabled(false);
    } else {
        address_->setEnabled(true);
        mask_->setEnabled(true);
    }
}

void kSubnetCtrlImpl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!initialised_)
        return;
    QRect g = combo_->geometry();
    // At a width of 294 the right edge is 288, which leaves pixels 289 to 293 free.
    g.setRight(event->size().width() - kComboRightMargin_px - 1); // QRect's right edge is inclusive
    combo_->setGeometry(g);
}
