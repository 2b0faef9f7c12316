/* Export macro of libVexal.so: the library is built with hidden visibility, so only what
 * carries VEXAL_API is part of its interface. */
#ifndef VEXAL_EXPORT_H
#define VEXAL_EXPORT_H

#define VEXAL_API __attribute__((visibility("default")))

#endif
