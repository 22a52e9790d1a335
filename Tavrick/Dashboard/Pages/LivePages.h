#pragma once

#include "Dashboard/DashboardPage.h"
#include "Dashboard/Pages/PageContext.h"

class QWidget;

namespace tavrick {

// The live page of a module or of the processes, for the machine the context
// shows; none for a page made elsewhere.
QWidget* makeLivePage(const PageContext& context, DashboardPage page, QWidget* parent);

} // namespace tavrick
