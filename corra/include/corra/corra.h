/* Corra: the whole platform library. */
#ifndef CORRA_CORRA_H
#define CORRA_CORRA_H

#include <corra/types.h>
#include <corra/object.h>
#include <corra/stream.h>
#if __has_include(<corra/containers.h>)
#include <corra/containers.h>
#endif
#if __has_include(<corra/values.h>)
#include <corra/values.h>
#endif
#if __has_include(<corra/io.h>)
#include <corra/io.h>
#endif
#if __has_include(<corra/serializer.h>)
#include <corra/serializer.h>
#endif
#if __has_include(<corra/result.h>)
#include <corra/result.h>
#endif
#if __has_include(<corra/xml.h>)
#include <corra/xml.h>
#endif
#if __has_include(<corra/archive.h>)
#include <corra/archive.h>
#endif
#if __has_include(<corra/threads.h>)
#include <corra/threads.h>
#endif
#if __has_include(<corra/net.h>)
#include <corra/net.h>
#endif
#if __has_include(<corra/pipe.h>)
#include <corra/pipe.h>
#endif
#if __has_include(<corra/image.h>)
#include <corra/image.h>
#endif
#if __has_include(<corra/graphic.h>)
#include <corra/graphic.h>
#endif
#if __has_include(<corra/models.h>)
#include <corra/models.h>
#endif

#endif
