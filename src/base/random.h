// Random bytes for keys, salts, initialisation vectors and document
// identifiers. By default they come from the operating system's
// cryptographic source (getrandom); tests may install a source of their own.
#pragma once

#include <cstddef>

class Gf_RandomSource {
public:
    virtual ~Gf_RandomSource() = default;
    // Fills all length bytes or throws PdfException.
    virtual void fill(unsigned char* data, std::size_t length) = 0;
};

// Fills data with length random bytes from the current source. Throws
// PdfException "random source failed: %s" when the system source fails.
void gf_RandomBytes(unsigned char* data, std::size_t length);

// Installs a source (not owned; it must outlive its use) and returns the one
// it replaces (null for the system source). Null puts the system source back.
Gf_RandomSource* gf_SetRandomSource(Gf_RandomSource* source);
