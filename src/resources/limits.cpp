#include "resources/limits.h"

#include "streams/filter_image.h"

// Forwards the engine's byte budget and budgeted-size checks to the image filters' limits.
int64_t pdf_ByteBudget() { return streams::imageByteLimit(); }

int64_t pdf_BudgetedSize(std::initializer_list<int64_t> factors) { return streams::budgetedSize(factors); }
