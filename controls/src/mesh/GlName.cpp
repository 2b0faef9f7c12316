#include "GlName.h"

#include <QOpenGLContext>
#include <QVariant>
#include <atomic>

namespace vexal {

std::uint64_t CurrentGlGeneration()
{
    static std::atomic<std::uint64_t> lastGeneration { 0 };
    static const char* const kProperty = "vexal.glGeneration";
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return 0;
    // A new context may reuse a freed one's address, so each context gets its own number.
    const QVariant known = context->property(kProperty);
    if (known.isValid())
        return known.toULongLong();
    const std::uint64_t generation = ++lastGeneration;
    context->setProperty(kProperty, QVariant::fromValue<qulonglong>(generation));
    return generation;
}

} // namespace vexal
