// Linked into every gl test binary: no library is ever unloaded, so the leak check at exit still
// sees the GL driver mapped. Mesa unloads its driver (and the compiler it brings) when the last
// display closes; everything the driver keeps in its own globals then looks leaked, and its stack
// frames lie in memory no longer mapped, so nothing can name them. With the driver kept, its
// globals are scanned like any other and its frames carry its name. The executable's definition
// comes first in symbol lookup, before the C library's and the sanitizer's.
extern "C" int dlclose(void*)
{
    return 0;
}
