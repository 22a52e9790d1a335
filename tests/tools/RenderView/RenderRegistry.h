#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tavrick::render {

// What a picture is drawn for.
struct RenderOptions {
    bool dark = false;
    double scale = 1;
};

// Builds the widget a picture shows, from fixture data. The widget is laid
// out at its size hint unless it sets a fixed size.
using Renderer = std::function<std::unique_ptr<QWidget>(const RenderOptions& options)>;

struct NamedRenderer {
    QString name;
    QString description;
    Renderer make;
};

// Every renderer of the program, in the order of their names.
std::vector<NamedRenderer> renderers();
const NamedRenderer* rendererNamed(const QString& name);

// Registers a renderer when the program starts: a view joins render-view
// with one file in this folder holding
//   static const RegisterRenderer cpu("cpu-summary", "what it shows", [](auto&) { ... });
struct RegisterRenderer {
    RegisterRenderer(const char* name, const char* description, Renderer make);
};

} // namespace tavrick::render
