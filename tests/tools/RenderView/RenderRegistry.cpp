/*
 * Keeps the renderers that static objects register at program start. The list is built on first
 * use, so it exists whichever source file's statics run first.
 */
#include "RenderRegistry.h"

#include <algorithm>

namespace tavrick::render {

namespace {

std::vector<NamedRenderer>& registry() {
    static std::vector<NamedRenderer> all;
    return all;
}

} // namespace

RegisterRenderer::RegisterRenderer(const char* name, const char* description, Renderer make) {
    registry().push_back({QString::fromUtf8(name), QString::fromUtf8(description), std::move(make)});
}

std::vector<NamedRenderer> renderers() {
    std::vector<NamedRenderer> all = registry();
    std::sort(all.begin(), all.end(), [](const NamedRenderer& a, const NamedRenderer& b) { return a.name < b.name; });
    return all;
}

// The pointer goes into the registry's own vector and holds only until the next registration.
const NamedRenderer* rendererNamed(const QString& name) {
    for (const NamedRenderer& renderer : registry())
        if (renderer.name == name) return &renderer;
    return nullptr;
}

} // namespace tavrick::render
