// Shared by the interpreter's source files only.
#pragma once

// The packed code of an operator of one to three bytes, as
// Pdf_ContentInterpreter::packKeyword makes it.
constexpr int OP(const char* k)
{
    return !k[0]   ? 0
           : !k[1] ? int(static_cast<unsigned char>(k[0]))
           : !k[2] ? int(static_cast<unsigned char>(k[0]) | (unsigned(static_cast<unsigned char>(k[1])) << 8))
                   : int(static_cast<unsigned char>(k[0]) | (unsigned(static_cast<unsigned char>(k[1])) << 8) |
                         (unsigned(static_cast<unsigned char>(k[2])) << 16));
}
