// Optional-content properties: an optional-content group (/Type /OCG) or a
// membership dictionary (/Type /OCMD) reduced to three visibility flags and
// the group's display name.
#pragma once

#include <string>

#include "base/ustring.h"
#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_Properties : public Pdf_Resource {
public:
    // Visible everywhere, empty display name, null handles.
    Pdf_Properties();
    ~Pdf_Properties() override = default;

    // Fills the record; failures throw PdfException ("Syntax Error: Missing
    // OCProperties Resource", "Type Invalid"). An object that is not a
    // dictionary leaves the record visible everywhere.
    void load(Pdf_File* file, Gf_ObjectR object, const std::string& name);
    // Reads one group's /Name and /Usage; a usage state "OFF" clears its flag,
    // nothing sets a flag back.
    void loadOCG(Pdf_File* file, Gf_DictR group);

    bool view = true;
    bool print = true;
    bool exportFlag = true;  // "export"
    UString displayName;
    Gf_ObjectR ocgs;         // /OCGs of a membership dictionary, as found
    Gf_ObjectR printUsage;   // /Usage /Print, as found
    Gf_ObjectR viewUsage;    // /Usage /View, as found
    Gf_ObjectR exportUsage;  // /Usage /Export, as found
};
