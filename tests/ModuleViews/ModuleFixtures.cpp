// The readings the module views' pictures are drawn from, built into the
// tests too, so the views' models meet the same machines and the same
// hostile reading.
#include "tools/RenderView/ModuleFixtures.cpp"
