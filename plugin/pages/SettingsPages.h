// The three pages that edit "Settings.xml" and run no mode: Setup (topology and exposure, on the
// server node), Calibration Target (the target polygon's vertices, on the server node) and Sensor
// (one sensor's calibration properties, on a sensor node). Each reads the document when shown and
// writes it back on Apply; a document that cannot be read or validated changes no control.
#ifndef TAVINAPP_SETTINGSPAGES_H
#define TAVINAPP_SETTINGSPAGES_H

#include "PageBase.h"

#include <QFont>

class QListWidget;

class CPageSetup : public CPageBase {
public:
    static constexpr const char* kCaption = "Setup";
    explicit CPageSetup(QWidget* parent);

    kStatus Activate() override;
    kStatus Deactivate() override;
    // Replaces the whole document with a fresh default topology of the chosen size and exposure.
    // kERROR, with nothing written, without a chosen entry or for a sensor count outside 0 to 25.
    kStatus Apply() override;
    kStatus Discard() override;

private:
    kStatus Load();

    QComboBox* groups_;
    QLineEdit* sensors_;
    QComboBox* exposure_;
};

class CPageTarget : public CPageBase {
public:
    static constexpr const char* kCaption = "Calibration Target";
    explicit CPageTarget(QWidget* parent);

    kStatus Activate() override;
    kStatus Deactivate() override;
    // Stores list position i as vertex i; kERROR, with nothing written, when the list does not
    // hold as many entries as the document has vertices.
    kStatus Apply() override;
    kStatus Discard() override;

private:
    kStatus Load();
    void ShowSelectedVertex();
    void EditSelectedVertex();

    QFont listFont_;
    QListWidget* vertices_;
    QLineEdit* x_;
    QLineEdit* z_;
};

class CPageSensor : public CPageBase {
public:
    static constexpr const char* kCaption = "Sensor";
    explicit CPageSensor(QWidget* parent);

    kStatus Activate() override;
    kStatus Deactivate() override;
    // kERROR, with nothing written, for a node without a sensor, without a chosen vertex view, or
    // when the document no longer holds the sensor.
    kStatus Apply() override;
    kStatus Discard() override;

private:
    kStatus Load();
    k32u Serial() const;
    void EnableControls(bool enable);

    QComboBox* vertexView_;
    QCheckBox* orientation_;
    QCheckBox* clip_;
    QLineEdit* xMin_;
    QLineEdit* xMax_;
};

#endif
