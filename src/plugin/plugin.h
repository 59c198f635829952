// The module's one export.
#pragma once

#include "plugin/host_records.h"

extern "C" FilterDescriptor* GetFilterTable(void);
