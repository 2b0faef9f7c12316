/*
 * Moves settings between the server's document and the controls of three pages. Activate selects
 * no mode and calls Load, which fills the controls from a freshly read document; Apply writes the
 * controls back and, after a write attempt, calls Load again so that the page shows what is
 * stored. No page keeps the document between calls, so Apply on the Target and Sensor pages
 * changes a new copy and leaves the other settings alone, while Setup builds a new document. Code
 * that fills controls holds a LoadingScope, which lets change handlers tell loading from editing.
 */
#include "SettingsPages.h"

#include "Nodes.h"
#include "PageText.h"
#include "ServerFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <TavinHost.h>
#include <climits>

namespace {

// The position in this table is the exposure value itself: it becomes the item data that Load
// searches for and Apply stores. The fill loop in CPageSetup::Activate counts to 3 and must change
// together with the table.
constexpr const char* kExposureModes[] = { "Mode 0: (120Hz)", "Mode 1: (90Hz)", "Mode 2: (60Hz)" };

// A failed reload wins over the earlier result. Callers pass Load() as the second argument, so the
// reload runs even when the write failed; kERROR with a good reload still gives kERROR.
kStatus firstFailure(kStatus result, kStatus reload)
{
    return reload <= 0 ? reload : result;
}

// Leaves *value alone on failure. 2147483648 is refused instead of wrapping to a negative number,
// while an empty field is accepted as 0.
bool readInt32(const QLineEdit* edit, k32s* value)
{
    k64s parsed = 0;
    if (!ParseDecimal(edit->text().toStdString(), INT_MIN, INT_MAX, &parsed))
        return false;
    *value = static_cast<k32s>(parsed);
    return true;
}

// The last sensor with the serial in document order, or null.
SensorSettings* findSensor(const SensorGroupSettings* settings, k32u serial)
{
    SensorSettings* found = nullptr;
    for (kSize g = 0; g < SensorGroupSettings_GroupCount(settings); ++g) {
        const SensorGroup* group = SensorGroupSettings_GroupAt(settings, g);
        for (kSize s = 0; s < SensorGroup_SensorCount(group); ++s) {
            SensorSettings* sensor = SensorGroup_SensorAt(group, s);
            if (SensorSettings_SerialNumber(sensor) == serial)
                found = sensor;
        }
    }
    return found;
}

} // namespace

// Setup

CPageSetup::CPageSetup(QWidget* parent)
    : CPageBase(kPAGE_SETUP, 1016, 25, parent)
{
    SetName(kCaption);
    AddGroupBox("System Topology", 14, 38, 192, 56);
    AddStatic(0, "Number of groups", 24, 54, 60, 8);
    groups_ = AddDropDown(1017, 148, 52, 48, 30);
    AddStatic(0, "Sensors per group", 24, 74, 60, 8);
    sensors_ = AddNumberEdit(1018, 148, 72, 47, 14);
    AddGroupBox("General Settings", 14, 100, 192, 56);
    AddStatic(0, "Exposure", 24, 116, 58, 8);
    exposure_ = AddDropDown(1019, 88, 114, 108, 30);

    connect(groups_, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(); });
    connect(sensors_, &QLineEdit::textChanged, this, [this] { ControlChanged(); });
    connect(exposure_, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(); });
}

kStatus CPageSetup::Activate()
{
    if (!host_)
        return kERROR_PARAMETER;
    const kStatus status
        = ShowWithoutMode("This tab defines the topology of the system and configures general settings.");
    if (status <= 0)
        return status;
    {
        LoadingScope loading(this);
        // The lists must be filled before Load runs, because Load selects entries by their data
        // and would find none in an empty list.
        groups_->clear();
        // Each entry carries its count as data, so later code does not depend on the entry for n
        // groups being at index n - 1.
        for (int count = 1; count <= int(kMAX_GROUPS); ++count)
            groups_->addItem(QString::number(count), count);
        groups_->setCurrentIndex(groups_->findData(1));
        exposure_->clear();
        for (int mode = 0; mode < 3; ++mode)
            exposure_->addItem(QString::fromUtf8(kExposureModes[mode]), mode);
        exposure_->setCurrentIndex(0);
    }
    // A server without a usable document gets the default before it is shown.
    CNodeServer::EnsureSettings(host_);
    return Load();
}

kStatus CPageSetup::Load()
{
    SettingsPtr settings;
    const kStatus status = ReadSettingsFile(host_, settings);
    if (status <= 0)
        return status;
    LoadingScope loading(this);
    const SensorGroup* first = SensorGroupSettings_GroupAt(settings.get(), 0);
    // The page has one sensor count for all groups and takes it from the first; a document without
    // groups shows 0.
    sensors_->setText(QString::number(first ? SensorGroup_SensorCount(first) : 0));
    // A group count that is not in the list makes findData return -1, which leaves nothing
    // selected, and Apply then refuses to write.
    groups_->setCurrentIndex(groups_->findData(int(SensorGroupSettings_GroupCount(settings.get()))));
    exposure_->setCurrentIndex(exposure_->findData(int(SensorGroupSettings_Exposure(settings.get()))));
    return kOK;
}

kStatus CPageSetup::Apply()
{
    if (!host_)
        return kERROR_PARAMETER;
    // Bad input sets the status instead of returning, so the Load at the end still runs. With a
    // limit of 25, an entry of 30 writes nothing, the stored count reappears in the field and the
    // caller gets kERROR.
    kStatus status = kOK;
    k64s sensorsPerGroup = 0;
    // Nothing is chosen once the page was left (its lists are emptied then).
    if (groups_->currentIndex() < 0 || exposure_->currentIndex() < 0
        || !ParseDecimal(sensors_->text().toStdString(), 0, k64s(kMAX_SENSORS_PER_GROUP), &sensorsPerGroup))
        status = kERROR;
    if (status > 0) {
        SensorGroupSettings* made = nullptr;
        status = SensorGroupSettings_CreateDefault(
            &made, kSize(groups_->currentData().toInt()), kSize(sensorsPerGroup));
        // Wrapped before the status is tested, so settings also holds whatever a failed creation
        // may have left in made.
        SettingsPtr settings(made);
        if (status > 0)
            status = SensorGroupSettings_SetExposure(settings.get(), k32u(exposure_->currentData().toInt()));
        if (status > 0)
            status = WriteSettingsFile(host_, settings.get());
        // The new document can have other groups and sensors, so the tree is refreshed, but only
        // once the write has succeeded.
        if (status > 0)
            host_->RefreshTree();
    }
    return firstFailure(status, Load());
}

kStatus CPageSetup::Deactivate()
{
    if (!host_)
        return kERROR_PARAMETER;
    const kStatus status = host_->SetRunEnable(0);
    if (status <= 0)
        return status;
    LoadingScope loading(this);
    groups_->clear();
    exposure_->clear();
    return kOK;
}

kStatus CPageSetup::Discard()
{
    return host_ ? Load() : kERROR_PARAMETER;
}

// Calibration Target

CPageTarget::CPageTarget(QWidget* parent)
    : CPageBase(kPAGE_TARGET, 1019, 20, parent)
    , listFont_(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    SetName(kCaption);
    // The list uses a fixed-pitch font because VertexEntryText aligns X and Z by padding with
    // spaces.
    listFont_.setPixelSize(12);
    AddGroupBox("Calibration Target Definition", 14, 31, 192, 72);
    AddStatic(0, "Vertex                X[mm]                 Z [mm]", 24, 44, 171, 8);
    // Unsorted, so a list position is always the vertex index, also beyond ten vertices.
    vertices_ = new QListWidget(this);
    vertices_->setObjectName(QString::number(1026));
    vertices_->setSortingEnabled(false);
    vertices_->setGeometry(units_.Rect(24, 56, 174, 38));
    AddGroupBox("Sensor Calibration", 14, 108, 192, 56);
    AddStatic(0, "Vertex X", 24, 124, 60, 8);
    x_ = AddNumberEdit(1022, 158, 122, 40, 14);
    AddStatic(0, "Vertex Z", 24, 144, 60, 8);
    z_ = AddNumberEdit(1023, 158, 142, 40, 14);

    // Selecting a row fills the two fields, and changing a field writes to the selected row. The
    // LoadingScope in ShowSelectedVertex keeps the first from triggering the second.
    connect(vertices_, &QListWidget::currentRowChanged, this, [this] { ShowSelectedVertex(); });
    connect(x_, &QLineEdit::textChanged, this, [this] { EditSelectedVertex(); });
    connect(z_, &QLineEdit::textChanged, this, [this] { EditSelectedVertex(); });
}

kStatus CPageTarget::Activate()
{
    if (!host_)
        return kERROR_PARAMETER;
    vertices_->setFont(listFont_);
    const kStatus status
        = ShowWithoutMode("This tab configures system parameters used for Calibration mode.\n\n");
    if (status <= 0)
        return status;
    return Load();
}

kStatus CPageTarget::Load()
{
    SettingsPtr settings;
    const kStatus status = ReadSettingsFile(host_, settings);
    if (status <= 0)
        return status;
    LoadingScope loading(this);
    vertices_->clear();
    for (kSize i = 0; i < SensorGroupSettings_VertexCount(settings.get()); ++i) {
        const SensorVertex* vertex = SensorGroupSettings_VertexAt(settings.get(), i);
        auto* item
            = new QListWidgetItem(QString::fromStdString(VertexEntryText(int(i), vertex->X, vertex->Z)));
        // The item data holds the vertex that Apply stores, with Z in the y of the point; the item
        // text is for display only.
        item->setData(Qt::UserRole, QPoint(vertex->X, vertex->Z));
        vertices_->addItem(item);
    }
    if (vertices_->count() > 0)
        vertices_->setCurrentRow(0);
    // Called directly so that the fields are filled even if setCurrentRow reports no change of
    // row. With an empty list they keep their old text.
    ShowSelectedVertex();
    return kOK;
}

void CPageTarget::ShowSelectedVertex()
{
    const QListWidgetItem* item = vertices_->currentItem();
    if (!item)
        return;
    // Without this scope, going from vertex (10, 20) to (30, 40) would store (30, 20) in the new
    // row as soon as X is set, and would mark the page as modified although nobody edited it. The
    // scope may be opened inside the one held by Load.
    LoadingScope loading(this);
    const QPoint vertex = item->data(Qt::UserRole).toPoint();
    x_->setText(QString::number(vertex.x()));
    z_->setText(QString::number(vertex.y()));
}

void CPageTarget::EditSelectedVertex()
{
    if (IsLoading())
        return;
    const int row = vertices_->currentRow();
    QListWidgetItem* item = vertices_->currentItem();
    k32s x = 0, z = 0;
    // While either field is out of the 32-bit range, the item keeps its last valid vertex, and
    // Apply would store that one.
    if (row < 0 || !item || !readInt32(x_, &x) || !readInt32(z_, &z))
        return;
    item->setData(Qt::UserRole, QPoint(x, z));
    item->setText(QString::fromStdString(VertexEntryText(row, x, z)));
    vertices_->setCurrentRow(row);
    if (host_)
        host_->SetPageModified(1);
}

kStatus CPageTarget::Apply()
{
    if (!host_)
        return kERROR_PARAMETER;
    // The document is read again, so only its vertices are replaced and settings written since the
    // page was loaded survive.
    SettingsPtr settings;
    kStatus status = ReadSettingsFile(host_, settings);
    if (status <= 0)
        return status;
    const kSize count = SensorGroupSettings_VertexCount(settings.get());
    // The page edits vertices in place; it never adds or removes one.
    if (kSize(vertices_->count()) != count)
        return kERROR;
    for (kSize i = 0; i < count; ++i) {
        const QPoint vertex = vertices_->item(int(i))->data(Qt::UserRole).toPoint();
        SensorVertex* target = SensorGroupSettings_VertexAt(settings.get(), i);
        target->X = vertex.x();
        target->Z = vertex.y();
    }
    status = WriteSettingsFile(host_, settings.get());
    return firstFailure(status, Load());
}

kStatus CPageTarget::Deactivate()
{
    // Clearing the list changes the current row, which calls ShowSelectedVertex; with no current
    // item it returns and the fields stay as they are.
    LoadingScope loading(this);
    vertices_->clear();
    return kOK;
}

kStatus CPageTarget::Discard()
{
    return host_ ? Load() : kERROR_PARAMETER;
}

// Sensor

CPageSensor::CPageSensor(QWidget* parent)
    : CPageBase(kPAGE_SENSOR, 1025, 25, parent)
{
    SetName(kCaption);
    AddGroupBox("Sensor Properties", 14, 38, 192, 117);
    AddStatic(0, "Vertex View", 23, 54, 60, 8);
    vertexView_ = AddDropDown(1020, 126, 52, 70, 30);
    AddStatic(0, "Invert Orientation", 23, 74, 60, 8);
    orientation_ = AddCheckBox(1032, 126, 72, 16, 10);
    AddStatic(0, "Clip", 23, 94, 60, 8);
    clip_ = AddCheckBox(1033, 126, 92, 16, 10);
    AddStatic(0, "Minimum X", 23, 114, 60, 8);
    xMin_ = AddNumberEdit(1034, 126, 112, 40, 14);
    AddStatic(0, "mm", 172, 114, 12, 8);
    AddStatic(0, "Maximum X", 23, 134, 60, 8);
    xMax_ = AddNumberEdit(1035, 126, 132, 40, 14);
    AddStatic(0, "mm", 172, 134, 12, 8);

    connect(vertexView_, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(); });
    connect(xMin_, &QLineEdit::textChanged, this, [this] { ControlChanged(); });
    connect(xMax_, &QLineEdit::textChanged, this, [this] { ControlChanged(); });
    // The signal clicked is sent for user actions and not for setChecked, so filling the boxes in
    // Load does not mark the page as modified.
    for (QCheckBox* check : { orientation_, clip_ }) {
        connect(check, &QCheckBox::clicked, this, [this] {
            if (host_)
                host_->SetPageModified(1);
        });
    }
}

k32u CPageSensor::Serial() const
{
    const auto* sensor = dynamic_cast<const CNodeSensor*>(node_);
    return sensor ? sensor->GetSerial() : kSENSOR_UNASSIGNED;
}

void CPageSensor::EnableControls(bool enable)
{
    // The element type is spelled out because the controls have different classes and the compiler
    // could not deduce a common one.
    for (QWidget* control :
        std::initializer_list<QWidget*> { vertexView_, orientation_, clip_, xMin_, xMax_ })
        control->setEnabled(enable);
}

kStatus CPageSensor::Activate()
{
    if (!host_)
        return kERROR_PARAMETER;
    const kStatus status
        = ShowWithoutMode("This tab configures sensor parameters used for system calibration.\n\n");
    if (status <= 0)
        return status;
    return Load();
}

kStatus CPageSensor::Load()
{
    const k32u serial = Serial();
    // A node without an assigned sensor is no error: the page is shown with its controls disabled,
    // and the document is not read.
    if (serial == kSENSOR_UNASSIGNED) {
        EnableControls(false);
        return kOK;
    }
    SettingsPtr settings;
    const kStatus status = ReadSettingsFile(host_, settings);
    if (status <= 0)
        return status;
    const SensorSettings* sensor = findSensor(settings.get(), serial);
    const kSize vertexCount = SensorGroupSettings_VertexCount(settings.get());
    // Checked before a control is changed, so a failure leaves the page as it was. With 4 vertices
    // the views 0 to 3 pass; with no vertices even view 0 fails.
    if (!sensor || SensorSettings_VertexView(sensor) >= vertexCount)
        return kERROR;
    LoadingScope loading(this);
    vertexView_->clear();
    for (kSize i = 0; i < vertexCount; ++i)
        vertexView_->addItem(QString::fromLatin1("Vertex %1").arg(i));
    vertexView_->setCurrentIndex(0);
    orientation_->setChecked(SensorSettings_Orientation(sensor) != 0);
    clip_->setChecked(SensorSettings_Clip(sensor) != 0);
    xMin_->setText(QString::number(SensorSettings_XMin(sensor)));
    xMax_->setText(QString::number(SensorSettings_XMax(sensor)));
    vertexView_->setCurrentIndex(int(SensorSettings_VertexView(sensor)));
    EnableControls(true);
    return kOK;
}

kStatus CPageSensor::Apply()
{
    if (!host_)
        return kERROR_PARAMETER;
    const k32u serial = Serial();
    k32s xMin = 0, xMax = 0;
    // All input is checked before the document is read. These failures return without a reload, so
    // the user's text stays in the fields.
    if (serial == kSENSOR_UNASSIGNED || vertexView_->currentIndex() < 0 || !readInt32(xMin_, &xMin)
        || !readInt32(xMax_, &xMax))
        return kERROR;
    SettingsPtr settings;
    kStatus status = ReadSettingsFile(host_, settings);
    if (status <= 0)
        return status;
    // Looked up by serial in the new copy, because the sensor may be gone by now, for instance
    // after Setup has replaced the document.
    SensorSettings* sensor = findSensor(settings.get(), serial);
    if (!sensor)
        return kERROR;
    // Load adds the entries in vertex order from 0, so the list index is the vertex number.
    SensorSettings_SetVertexView(sensor, k32u(vertexView_->currentIndex()));
    SensorSettings_SetOrientation(sensor, orientation_->isChecked() ? 1 : 0);
    SensorSettings_SetClip(sensor, clip_->isChecked() ? 1 : 0);
    SensorSettings_SetXMin(sensor, xMin);
    SensorSettings_SetXMax(sensor, xMax);
    status = WriteSettingsFile(host_, settings.get());
    return firstFailure(status, Load());
}

kStatus CPageSensor::Deactivate()
{
    {
        LoadingScope loading(this);
        vertexView_->clear();
    }
    // Edits that were not applied are dropped with the page, so its modified mark is taken back;
    // the next Activate loads the stored values again.
    if (host_)
        host_->SetPageModified(0);
    return kOK;
}

kStatus CPageSensor::Discard()
{
    // Loading the stored document over the controls is what undoes the edits.
    return host_ ? Load() : kERROR_PARAMETER;
}
