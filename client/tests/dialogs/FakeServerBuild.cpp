// The scripted server stand-in of the link tests, built into this binary too.
#include "link/FakeServer.cpp"
