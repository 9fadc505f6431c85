/*
 * Reads a document's optional-content settings by following the trailer's /Root to the catalog,
 * then /OCProperties, then its default configuration /D. load stops at the first missing step and
 * returns an error named after it; the fields set before that step keep their values. When /D
 * resolves to a dictionary, load calls loadOCG to collect the names of the groups in its /OFF and
 * /ON lists, then stores /OCGs and the configuration's /AS, /ListMode and /Order.
 */
#include "document/pdf_ocgproperty.h"

#include "file/file.h"

namespace {

// Passed with every error so the message names this function and this source file.
const char* const kFunction = "Pdf_OCProperties::load";
const char* const kSourceFile = "document/pdf_ocgproperty";

}  // namespace

Gf_Error* Pdf_OCProperties::load(Pdf_File* pdfFile)
{
    // Stored before the null check, so a null argument leaves file null and the call fails.
    file = pdfFile;
    if (!file) return gf_Throw0(kFunction, kSourceFile, __LINE__, "Root not found.");

    Gf_DictR trailer = file->getTrailer();
    Gf_ObjectR root = trailer ? trailer.getItem("Root") : Gf_ObjectR();
    if (!root) return gf_Throw0(kFunction, kSourceFile, __LINE__, "Root not found.");

    Gf_DictR catalog = file->resolve(root).asDict();
    if (!catalog) return gf_Throw0(kFunction, kSourceFile, __LINE__, "Catalog not found.");

    Gf_ObjectR properties = catalog.getItem("OCProperties");
    if (!properties) return gf_Throw0(kFunction, kSourceFile, __LINE__, "OCProperties not found.");

    Gf_DictR propertiesDict = file->resolve(properties).asDict();
    if (!propertiesDict) return gf_Throw0(kFunction, kSourceFile, __LINE__, "OCProperties Dict not found.");

    D = propertiesDict.getItem("D");
    if (D.isEmpty()) return gf_Throw0(kFunction, kSourceFile, __LINE__, "OCProperties' D entry not found.");

    Gf_DictR config = file->resolve(D).asDict();
    // When /D does not resolve to a dictionary, no names are collected and load still stores OCGs
    // before failing on the empty defaultConfig below.
    if (config) {
        Gf_ObjectR off = config.getItem("OFF");
        // The name lists are appended to, never cleared, so calling load twice on one object lists
        // every name twice.
        if (!off.isEmpty()) loadOCG(offNames, file, file->resolve(off));
        Gf_ObjectR on = config.getItem("ON");
        if (!on.isEmpty()) loadOCG(onNames, file, file->resolve(on));
    }

    OCGs = propertiesDict.getItem("OCGs");
    if (OCGs.isEmpty()) return gf_Throw0(kFunction, kSourceFile, __LINE__, "OCProperties' OCGs entry not found.");

    defaultConfig = config;
    if (!defaultConfig) return gf_Throw0(kFunction, kSourceFile, __LINE__, "OCProperties' OCGs Dict not found.");

    AS = defaultConfig.getItem("AS");
    ListMode = defaultConfig.getItem("ListMode");
    Order = defaultConfig.getItem("Order");
    return nullptr;
}

void Pdf_OCProperties::loadOCG(std::vector<UString>& names, Pdf_File* pdfFile, Gf_ObjectR groups)
{
    if (!pdfFile) return;
    // A groups value that does not resolve to an array adds nothing.
    Gf_ArrayR list = pdfFile->resolve(groups).asArray();
    if (!list) return;
    // Entries that are not dictionaries, or whose /Name does not resolve to a string, are skipped;
    // repeated names are all kept, in list order.
    for (const Gf_ObjectR& element : list.items()) {
        if (!element) continue;  // a reference to object 0
        Gf_DictR group = pdfFile->resolve(element).asDict();
        if (!group) continue;
        Gf_ObjectR name = group.getItem("Name");
        if (!name) continue;
        Gf_StringR text = pdfFile->resolve(name).asString();
        if (text) names.push_back(text.toUString());
    }
}
