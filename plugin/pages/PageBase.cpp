#include "PageBase.h"

#include "PageText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <TavinHost.h>
#include <algorithm>
#include <climits>

namespace {

// Texts go through QString::fromUtf8, which copies them: no widget may keep a pointer into the
// module's constant data, since the module can be unloaded while Qt lives on.
QString text(const char* chars)
{
    return QString::fromUtf8(chars ? chars : "");
}

// Lets through nothing but a decimal number of 32 bits: a sign alone or an empty text while it
// is being typed. (QIntValidator lets a number above the range stand while it has no more digits
// than the bound.)
class Int32Validator final : public QValidator {
public:
    explicit Int32Validator(QObject* parent)
        : QValidator(parent)
    {
    }
    State validate(QString& input, int&) const override
    {
        const std::string text = input.toStdString();
        const size_t first = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
        if (text.size() == first)
            return Intermediate; // empty, or a sign alone
        if (text.find_first_not_of("0123456789", first) != std::string::npos)
            return Invalid;
        return ParseDecimal(text, INT_MIN, INT_MAX, nullptr) ? Acceptable : Invalid;
    }
};

QString idName(int id)
{
    return QString::number(id);
}

} // namespace

CPageBase::CPageBase(int templateId, int descriptionId, int descriptionHeight_dlu, QWidget* parent)
    : QWidget(parent)
    , units_(this)
    , templateId_(templateId)
{
    setObjectName(QString::fromLatin1("page%1").arg(templateId));
    setFixedSize(units_.Size(kTemplateWidth_dlu, kTemplateHeight_dlu));
    description_ = AddStatic(descriptionId, kPlaceholder, 14, 8, 192, descriptionHeight_dlu);
    description_->setWordWrap(true);
    description_->setGeometry(units_.Rect(14, 8, 192, descriptionHeight_dlu));
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

kStatus CPageBase::SetHost(TavinHost* host)
{
    host_ = host;
    return kOK;
}

kStatus CPageBase::SetNode(TavinNode* node)
{
    node_ = node;
    return kOK;
}

kStatus CPageBase::GetName(char* buffer, int capacity)
{
    return CopyName(name_, buffer, capacity);
}

void CPageBase::SetModified(int modified)
{
    if (modified && host_)
        host_->SetPageModified(1);
    modified_ = modified;
}

QLabel* CPageBase::AddStatic(int id, const char* caption, int x, int y, int width, int height)
{
    auto* label = new QLabel(text(caption), this);
    if (id)
        label->setObjectName(idName(id));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A caption wider than its template rectangle in this font grows rather than being clipped.
    QRect rect = units_.Rect(x, y, width, height);
    const QSize needed = label->sizeHint();
    rect.setWidth(std::max(rect.width(), needed.width()));
    if (needed.height() > rect.height())
        rect.adjust(0, -(needed.height() - rect.height()) / 2, 0, (needed.height() - rect.height() + 1) / 2);
    label->setGeometry(rect);
    return label;
}

QGroupBox* CPageBase::AddGroupBox(const char* caption, int x, int y, int width, int height)
{
    auto* box = new QGroupBox(text(caption), this);
    box->setGeometry(units_.Rect(x, y, width, height));
    return box;
}

QLineEdit* CPageBase::AddNumberEdit(int id, int x, int y, int width, int height)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(idName(id));
    edit->setValidator(new Int32Validator(edit));
    units_.Place(edit, x, y, width, height);
    return edit;
}

QComboBox* CPageBase::AddDropDown(int id, int x, int y, int width, int height)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(idName(id));
    combo->setEditable(false);
    // The template's height includes the drop-down list; the closed box is one line high.
    units_.Place(combo, x, y, width, 12);
    (void)height;
    return combo;
}

QCheckBox* CPageBase::AddCheckBox(int id, int x, int y, int width, int height)
{
    auto* check = new QCheckBox(this);
    check->setObjectName(idName(id));
    units_.Place(check, x, y, width, height);
    return check;
}

QPushButton* CPageBase::AddButton(int id, const char* caption, int x, int y, int width, int height)
{
    auto* button = new QPushButton(text(caption), this);
    button->setObjectName(idName(id));
    units_.Place(button, x, y, width, height);
    return button;
}

void CPageBase::SetDescription(const char* caption)
{
    description_->setText(text(caption));
    // A font larger than the template's grows the static downwards rather than cutting the text.
    const int needed = description_->heightForWidth(description_->width());
    if (needed > description_->height())
        description_->resize(description_->width(), needed);
}

kStatus CPageBase::ShowWithoutMode(const char* description)
{
    SetDescription(description);
    const kStatus status = host_->SetPipeMode("Dummy");
    return status > 0 ? host_->SetRunEnable(0) : status;
}

void CPageBase::ControlChanged()
{
    if (!IsLoading() && host_)
        host_->SetPageModified(1);
}
