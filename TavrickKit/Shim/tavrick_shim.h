/* The C-callable layer over the machine's hardware interfaces. Every
 * function zero-fills its output records first and reports failure with -1,
 * a null pointer or 0 as its own comment says; none of them logs.
 * Each area has a header of its own; this one gathers them. */
#pragma once

#include "tavrick_shim_root.h"
#include "tavrick_rusage.h"
#include "tavrick_smc.h"
#include "tavrick_ior.h"
#include "tavrick_nvme.h"
#include "tavrick_net.h"
#include "tavrick_power_log.h"
