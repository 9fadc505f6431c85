/*
 * Reads a form XObject from its dictionary and stream: the bounding box and matrix, the resolved
 * /Resources and /OC entries, the decoded content, then the /Group attributes. load fills the
 * members in that order. A /Resources entry that resolves to no dictionary returns an error with
 * the earlier fields already set. A stream that fails to load clears resources, optionalContent
 * and contents, then returns the exception's text as the error.
 */
#include "resources/xobject.h"

#include "base/log.h"
#include "file/file.h"
#include "file/parse.h"

Pdf_XObject::Pdf_XObject() : Pdf_Resource(Pdf_ResourceKind::XObject) {}

namespace {
// Function and source names that every gf_Throw0 call in load reports.
const char* const kFunction = "Pdf_XObject::load";
const char* const kSource = "src\\resources\\xobject";
}  // namespace

Gf_Error* Pdf_XObject::load(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference, const std::string&)
{
    Gf_DictR dict = file->resolve(reference).asDict();
    // Only the opening trace is gated on verbosity level 2.
    if (gf_LogVerboseEnabled(2)) {
        GF_TRACE("load xobject %d %d (%p) {\n", reference.getNum(), reference.getGen(), static_cast<void*>(this));
    }

    if (!dict.hasItem("BBox")) {
        // With no /BBox the unit square is used.
        bbox = Gf_Rect(0, 0, 1, 1);
    } else {
        bbox = pdf_ToRect(dict.getResolved(file, "BBox").asArray());
    }
    GF_TRACE("bbox [%g %g %g %g]\n", bbox.x0, bbox.y0, bbox.x1, bbox.y1);

    // With no /Matrix the member keeps the value it was constructed with.
    if (dict.hasItem("Matrix")) matrix = pdf_ToMatrix(dict.getResolved(file, "Matrix").asArray());
    GF_TRACE("matrix [%g %g %g %g %g %g]\n", matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);

    if (dict.hasItem("Resources")) {
        resources = dict.getResolvedDict(file, "Resources");
        // Only a present but unresolvable /Resources is an error; an absent one leaves resources
        // empty.
        if (!resources) return gf_Throw0(kFunction, kSource, __LINE__, "Cannot resolve PDF Object.");
    }

    if (dict.hasItem("OC")) optionalContent = dict.getResolved(file, "OC");

    try {
        file->loadStream(reference, contents);
    } catch (const PdfException& e) {
        // Resets the fields set before the failure, so a failed load keeps none of the form's
        // resources or optional content.
        resources = Gf_DictR();
        optionalContent = Gf_ObjectR();
        contents.clear();
        return gf_Throw0(kFunction, kSource, __LINE__, "%s", e.what());
    }

    if (dict.hasItem("Group")) {
        Gf_DictR group = dict.getResolvedDict(file, "Group");
        if (group) {
            isGroup = true;
            Gf_ObjectR i = group.getResolved(file, "I");
            // /I and /K count only when present and true; otherwise the flags keep their false
            // defaults.
            if (i && i.asBool().toBool()) isolated = true;
            Gf_ObjectR k = group.getResolved(file, "K");
            if (k && k.asBool().toBool()) knockout = true;
            Gf_ObjectR cs = group.getResolved(file, "CS");
            if (cs) groupColorSpace = manager->takeColorSpace(file, cs);
        }
    }
    GF_TRACE("stream %d bytes\n", int(contents.size()));
    GF_TRACE("}\n");
    return nullptr;
}
