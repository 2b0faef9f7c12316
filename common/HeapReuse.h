// Process-wide allocator settings for a program that shows live views.
#ifndef TAVIN_COMMON_HEAP_REUSE_H
#define TAVIN_COMMON_HEAP_REUSE_H

// Keeps freed heap memory for reuse instead of handing it back to the system after every free.
// The software OpenGL driver allocates and frees a few MiB of vertex buffers for every frame it
// draws; with the C library's default trimming, each frame gets fresh pages, and the page faults
// take about half of every paint. Call once at start-up, before any thread is made.
void KeepFreedHeapForReuse();

#endif
