#pragma once

namespace tavrick {

// Registers the dashboard's symbols (calendar, chevrons, the machine's kind…)
// beside the components' own; call before the first is drawn. Idempotent.
void registerDashboardSymbols();

} // namespace tavrick
