// Shared between the probe's callbacks and its main.
#pragma once
#include <vector>

// Every option text HandleOption received, kept to check they stay valid.
extern std::vector<const char*> keptOptions;
