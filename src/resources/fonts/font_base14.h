// The standard 14 font names and the other names that stand for them.
#pragma once

// The standard name of the row that holds name (a standard name gives
// itself); name itself, the same pointer, when no row has it. Exact,
// case-sensitive comparison.
const char* canonicalBase14Name(const char* name);

// True when name is in the table (a standard name or one of its other names).
bool isBase14Name(const char* name);
