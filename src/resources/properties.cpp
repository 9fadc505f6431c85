/*
 * Reads an optional-content resource into a Pdf_Properties record. load walks the resolved
 * dictionary's entries, and both an /OCGs entry and /Type /OCG send a group dictionary to loadOCG.
 * loadOCG takes the group's display name and clears each view, print or export flag whose usage
 * state is OFF.
 */
#include "resources/properties.h"

#include <cstring>

#include "file/file.h"

Pdf_Properties::Pdf_Properties() : Pdf_Resource(Pdf_ResourceKind::Properties) {}

void Pdf_Properties::load(Pdf_File* file, Gf_ObjectR object, const std::string& resourceName)
{
    name = resourceName;
    Gf_DictR dict = file->resolve(object).asDict();
    if (!dict) return;
    for (const auto& entry : dict.entries()) {
        const std::string& key = entry.first;
        // An /OCGs array contributes only its first group, and a first item that does not resolve
        // to a dictionary throws; an /OCGs that resolves to a dictionary is read as the one group.
        if (key == "OCGs") {
            ocgs = entry.second;
            if (!ocgs) throw PdfException("Syntax Error: Missing OCProperties Resource");
            Gf_ObjectR groups = file->resolve(ocgs);
            Gf_ArrayR array = groups.asArray();
            if (array) {
                Gf_DictR first = file->resolve(array.getItem(0)).asDict();
                if (!first) throw PdfException("Syntax Error: Missing OCProperties Resource");
                loadOCG(file, first);
            }
            Gf_DictR single = groups.asDict();
            if (single) loadOCG(file, single);
        } else if (key == "Type") {
            Gf_NameR type = entry.second.asName();
            if (!type) throw PdfException("Type Invalid");
            // A dictionary that is itself a group is read through loadOCG; any other /Type, such
            // as /OCMD, reaches a group only through its /OCGs entry.
            if (std::strcmp(type.toName(), "OCG") == 0) loadOCG(file, dict);
        }
    }
}

namespace {

// True when the usage entry (resolved) is a dictionary whose stateKey is /OFF.
bool isOff(Pdf_File* file, const Gf_ObjectR& usage, const char* stateKey)
{
    Gf_DictR d = file->resolve(usage).asDict();
    if (!d) return false;
    Gf_NameR state = d.getResolved(file, stateKey).asName();
    return state && std::strcmp(state.toName(), "OFF") == 0;
}

}  // namespace

void Pdf_Properties::loadOCG(Pdf_File* file, Gf_DictR group)
{
    // Each call overwrites displayName, so when one load reads several groups the last one names
    // the record.
    displayName = group.getResolved(file, "Name").asString().toUString();
    Gf_DictR usage = group.getResolvedDict(file, "Usage");
    if (!usage) return;
    viewUsage = usage.getItem("View");
    // A usage entry that is present but not OFF leaves its flag alone, so the flags start true in
    // the constructor and can only go false.
    if (viewUsage && isOff(file, viewUsage, "ViewState")) view = false;
    printUsage = usage.getItem("Print");
    if (printUsage && isOff(file, printUsage, "PrintState")) print = false;
    exportUsage = usage.getItem("Export");
    if (exportUsage && isOff(file, exportUsage, "ExportState")) exportFlag = false;
}
