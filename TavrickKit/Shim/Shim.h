/* The C-callable layer over the machine's hardware interfaces. Every
 * function zero-fills its output records first and reports failure with -1,
 * a null pointer or 0 as its own comment says; none of them logs.
 * Each area has a header of its own; this one gathers them. Calls that
 * read the machine take the folder to read it under (`root`: null or "" for
 * the machine itself), so tests point them at a fixture tree. */
#pragma once

#include "Shim/ProcessResourceUsage.h"
#include "Shim/SmcConnection.h"
#include "Shim/PerformanceChannels.h"
#include "Shim/NvmeHealthLog.h"
#include "Shim/InterfaceMedia.h"
#include "Shim/PowerLogJournal.h"
