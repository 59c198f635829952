// The module's one export.
#pragma once

#include "host/host_records.h"

extern "C" FilterDescriptor* GetFilterTable(void);
