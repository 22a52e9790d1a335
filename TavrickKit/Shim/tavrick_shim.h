/* The C-callable layer over the machine's hardware interfaces. Every
 * function zero-fills its output records first and reports failure with -1,
 * a null pointer or 0 as its own comment says; none of them logs.
 * Each area has a header of its own; this one gathers them. */
#pragma once

#include "tavrick_shim_root.h"
