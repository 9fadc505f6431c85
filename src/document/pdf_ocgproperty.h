// What a document's catalog says about optional content: the /OCProperties
// default configuration (/D), the group list (/OCGs), and the names of the
// groups the default configuration switches off and on.
#pragma once

#include <vector>

#include "base/error.h"
#include "base/ustring.h"
#include "objects/obj.h"

class Pdf_Document;
class Pdf_File;

class Pdf_OCProperties {
public:
    explicit Pdf_OCProperties(Pdf_Document* owner) : document(owner) {}
    Pdf_OCProperties(const Pdf_OCProperties&) = delete;
    Pdf_OCProperties& operator=(const Pdf_OCProperties&) = delete;

    // Fills the record from the file's catalog. Null on success; otherwise
    // "Root not found.", "Catalog not found.", "OCProperties not found.",
    // "OCProperties Dict not found.", "OCProperties' D entry not found.",
    // "OCProperties' OCGs entry not found." or "OCProperties' OCGs Dict not
    // found.", with what was read before the failing step kept.
    Gf_Error* load(Pdf_File* file);
    // Appends the /Name of every optional-content group listed in groups.
    void loadOCG(std::vector<UString>& names, Pdf_File* file, Gf_ObjectR groups);

    Pdf_Document* document = nullptr;
    Pdf_File* file = nullptr;
    Gf_ObjectR D;              // /D as written (often a reference)
    Gf_DictR defaultConfig;    // D resolved
    Gf_ObjectR OCGs;           // /OCGs as written
    Gf_ObjectR AS;             // /AS of the default configuration
    Gf_ObjectR ListMode;       // /ListMode of the default configuration
    Gf_ObjectR Order;          // /Order of the default configuration
    std::vector<UString> offNames;
    std::vector<UString> onNames;
};
