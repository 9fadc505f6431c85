#include "resources/limits.h"

#include "streams/filter_image.h"

int64_t pdf_ByteBudget() { return streams::imageByteLimit(); }

int64_t pdf_BudgetedSize(std::initializer_list<int64_t> factors)
{
    const int64_t budget = pdf_ByteBudget();
    int64_t size = 1;
    bool zero = false;
    for (int64_t f : factors) {
        if (f < 0) return -1;
        if (f == 0) zero = true;
    }
    if (zero) return 0;
    for (int64_t f : factors) {
        // size * f > budget, without overflowing
        if (size > budget / f) return -1;
        size *= f;
    }
    return size;
}
