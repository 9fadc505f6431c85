// A form XObject: its matrix, bounding box, resources, decoded content and
// transparency-group attributes.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/geometry.h"
#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_XObject : public Pdf_Resource {
public:
    Pdf_XObject();
    ~Pdf_XObject() override = default;

    // Loads the form stream of reference. Null on success; an error record
    // for /Resources that resolve to no dictionary ("Cannot resolve PDF
    // Object.") or for content that cannot be read or decoded (the stream
    // layer's text). Other failures ("Type Invalid") pass as exceptions. The
    // name is not used.
    Gf_Error* load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference, const std::string& name);

    Gf_Matrix matrix;                  // /Matrix; identity when absent
    Gf_Rect bbox;                      // /BBox, normalised; [0 0 1 1] when absent
    Gf_DictR resources;                // /Resources resolved; empty when absent
    std::vector<unsigned char> contents;  // the whole decoded content
    Gf_ObjectR optionalContent;        // /OC resolved
    Pdf_ColorSpaceR groupColorSpace;   // /Group /CS
    bool isGroup = false;              // a /Group dictionary is present
    bool isolated = false;             // /Group /I
    bool knockout = false;             // /Group /K
};
