// The network-namespace helpers of the diagnostics tests, built into this
// program too (each test program is built from its own folder alone).
#include "../NetworkDiagnostics/NetworkNamespace.cpp"
