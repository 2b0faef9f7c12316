/* An IPv4 address field: four dotted decimal parts of 0..255; blank parts read as 0. */
#ifndef VEXAL_IPV4EDIT_H
#define VEXAL_IPV4EDIT_H

#include <QLineEdit>
#include <corra/types.h>
#include <vexal/VexalExport.h>

class VEXAL_API Ipv4Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Ipv4Edit(QWidget* parent = nullptr);

    /** The address in host order. */
    k32u Address() const;
    void SetAddress(k32u address);

    /** Parses up to four dotted parts; a missing or blank part is 0. False for anything else. */
    static bool Parse(const QString& text, k32u* address);
};

#endif
