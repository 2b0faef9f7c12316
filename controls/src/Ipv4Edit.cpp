/*
 * Holds an IPv4 address as dotted text and converts it to and from a 32-bit value whose top byte
 * is the first part; the validator limits typing, while Parse does the actual reading.
 */
#include "Ipv4Edit.h"

#include <QRegularExpressionValidator>

namespace {
const QString kPart = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?");
}

Ipv4Edit::Ipv4Edit(QWidget* parent)
    : QLineEdit(parent)
{
    const QString pattern = QStringLiteral("^%1(\\.%1){0,3}$").arg(kPart);
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
    setText(QStringLiteral("0.0.0.0"));
}

bool Ipv4Edit::Parse(const QString& text, k32u* address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 4)
        return false;
    k32u value = 0;
    for (int i = 0; i < 4; ++i) {
        k32u part = 0;
        if (i < parts.size() && !parts[i].trimmed().isEmpty()) {
            bool ok = false;
            const uint v = parts[i].trimmed().toUInt(&ok);
            if (!ok || v > 255)
                return false;
            part = v;
        }
        // The first part read ends up in the top byte; missing parts shift in zeros, so "10.1"
        // becomes 0x0A010000, not 0x0A000001.
        value = (value << 8) | part;
    }
    if (address)
        *address = value;
    return true;
}

k32u Ipv4Edit::Address() const
{
    k32u address = 0;
    return Parse(text(), &address) ? address : 0;
}

void Ipv4Edit::SetAddress(k32u a)
{
    setText(
        QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF));
}
