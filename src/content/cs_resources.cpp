// XObjects, shadings, graphics-state dictionaries and marked-content
// properties: the operators that bring resources into the tree.
#include <cstdio>

#include "base/log.h"
#include "content/cs_interpreter.h"
#include "content/cs_private.h"
#include "file/file.h"
#include "streams/stream.h"

// ---- resource adapters ----

Pdf_FontR Pdf_ContentInterpreter::takeFont(Pdf_File*, Pdf_ResourceManager*, Gf_ObjectR)
{
    return Pdf_FontR();
}

bool Pdf_ContentInterpreter::loadInlineImage(Pdf_File*, Pdf_ResourceManager*, Gf_DictR, Gf_DictR,
                                             streams::InputStream*, Pdf_ImageR&)
{
    return false;
}

// ---- Do ----

void Pdf_ContentInterpreter::runDo(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                   bool skipGraphics)
{
    Gf_DictR xobjects = file->resolve(resources.getItem("XObject")).asDict();
    if (xobjects.isEmpty()) throw PdfException("Syntax Error: Missing xobject resource");
    Gf_ObjectR entry = xobjects.getItem(name_);
    if (entry.isEmpty()) throw PdfException("Syntax Error: Missing xobject resource");
    Gf_DictR dict = file->resolve(entry).asDict();
    (void)dict;
    (void)manager;
    (void)skipGraphics;
}

void Pdf_ContentInterpreter::runXObject(Pdf_File*, Pdf_ResourceManager*, Pdf_XObjectR, const std::string&, Gf_DictR)
{
}

void Pdf_ContentInterpreter::runGsOperator(Pdf_File* file, Pdf_ResourceManager*, Gf_DictR resources, bool)
{
    Gf_DictR states = file->resolve(resources.getItem("ExtGState")).asDict();
    limitedWarning("Syntax Error: Missing extgstate resource");
    (void)states;
}

void Pdf_ContentInterpreter::runSh(Pdf_File*, Pdf_ResourceManager*, Gf_DictR)
{
    throw PdfException("Missing shade resource");
}

void Pdf_ContentInterpreter::runBDC(Pdf_File*, Pdf_ResourceManager*, Gf_DictR)
{
    markedContent_.push_back(innermostOwner());
}

void Pdf_ContentInterpreter::pushImage(Pdf_ImageR image, const std::string& name)
{
    auto* node = new Gf_ImageNode;
    node->image = image;
    node->alpha = state().alpha;
    node->fillColor = state().fillColor;
    node->name = name;
    if (!markedContent_.empty()) node->setOwner(markedContent_.back());
    container()->push(node);
}

void Pdf_ContentInterpreter::pushShade(Pdf_ShadeR shade, const std::string& name)
{
    auto* node = new Gf_ShadeNode;
    node->shade = shade;
    node->name = name;
    if (!markedContent_.empty()) node->setOwner(markedContent_.back());
    container()->push(node);
}
