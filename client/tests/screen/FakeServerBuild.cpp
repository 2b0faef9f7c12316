// The scripted control-port stand-in of the link tests, built into this binary too.
#include "link/FakeServer.cpp"
