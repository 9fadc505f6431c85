// Colour operators.
#include <algorithm>

#include "base/log.h"
#include "content/cs_interpreter.h"
#include "content/cs_private.h"
#include "file/file.h"

bool Pdf_ContentInterpreter::runColorOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                              int op)
{
    switch (op) {
    case OP("CS"): runSetColorSpace(file, manager, resources, false); break;
    case OP("cs"): runSetColorSpace(file, manager, resources, true); break;
    case OP("SC"): case OP("SCN"): runSetColor(file, manager, resources, false); break;
    case OP("sc"): case OP("scn"): runSetColor(file, manager, resources, true); break;
    case OP("G"): case OP("g"): case OP("RG"): case OP("rg"): case OP("K"): case OP("k"): {
        bool fill = op == OP("g") || op == OP("rg") || op == OP("k");
        int n = (op == OP("G") || op == OP("g")) ? 1 : (op == OP("RG") || op == OP("rg")) ? 3 : 4;
        double v[4];
        for (int i = 0; i < n; ++i) v[i] = std::min(1.0, std::max(0.0, operands_[i]));
        Pdf_Material& m = fill ? state().fillColor : state().strokeColor;
        m.kind = Pdf_Material::MaterialColor;
        for (int i = 0; i < n; ++i) m.components[i] = v[i];
        break;
    }
    default: return false;
    }
    return true;
}

void Pdf_ContentInterpreter::runSetColorSpace(Pdf_File*, Pdf_ResourceManager*, Gf_DictR, bool)
{
}

void Pdf_ContentInterpreter::runSetColor(Pdf_File*, Pdf_ResourceManager*, Gf_DictR, bool)
{
}
