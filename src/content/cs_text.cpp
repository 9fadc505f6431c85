// Text operators: the text state, the text and line matrices, and Tf.
#include "base/log.h"
#include "content/cs_interpreter.h"
#include "content/cs_private.h"
#include "file/file.h"

namespace {

int8_t renderModeOf(double v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int8_t>(static_cast<int>(v));
}

}  // namespace

bool Pdf_ContentInterpreter::runTextOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                             int op)
{
    Pdf_TextState& ts = state().textState;
    const double* o = operands_;
    auto moveLine = [this](double tx, double ty) {
        lineMatrix_ = Gf_Matrix(1, 0, 0, 1, tx, ty).concat(lineMatrix_);
        textMatrix_ = lineMatrix_;
    };
    switch (op) {
    case OP("BT"):
        lineMatrix_ = textMatrix_ = Gf_Matrix();
        inText_ = true;
        break;
    case OP("ET"):
        if (markedContentText_ && !markedContent_.empty()) markedContentText_ = false;
        inText_ = false;
        break;
    case OP("Tc"): ts.charSpacing = o[0]; break;
    case OP("Tw"): ts.wordSpacing = o[0]; break;
    case OP("Tz"): ts.horizontalScale = o[0] / 100; break;
    case OP("TL"): ts.leading = o[0]; break;
    case OP("Tf"): runTf(file, manager, resources); break;
    case OP("Tr"): ts.renderMode = renderModeOf(o[0]); break;
    case OP("Ts"): ts.rise = o[0]; break;
    case OP("Td"): moveLine(o[0], o[1]); break;
    case OP("TD"):
        ts.leading = -o[1];
        moveLine(o[0], o[1]);
        break;
    case OP("Tm"): lineMatrix_ = textMatrix_ = Gf_Matrix(o[0], o[1], o[2], o[3], o[4], o[5]); break;
    case OP("T*"): moveLine(0, -ts.leading); break;
    case OP("Tj"): case OP("TJ"): showTextRun(string_ ? string_ : compound_); break;
    case OP("'"):
        moveLine(0, -ts.leading);
        showTextRun(string_ ? string_ : compound_);
        break;
    case OP("\""):
        ts.wordSpacing = o[0];
        ts.charSpacing = o[1];
        moveLine(0, -ts.leading);
        showTextRun(string_ ? string_ : compound_);
        break;
    case OP("d0"): limitedWarning("unimplemented: d0 charprocs"); break;
    case OP("d1"): limitedWarning("unimplemented: d1 charprocs"); break;
    default: return false;
    }
    return true;
}

void Pdf_ContentInterpreter::runTf(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources)
{
    Pdf_TextState& ts = state().textState;
    ts.fontSize = operands_[0];
    ts.fontName = name_;
    if (resources.isEmpty()) throw PdfException("Syntax Error: No resource dictionary to look for a font");
    Gf_DictR fonts = file->resolve(resources.getItem("Font")).asDict();
    if (fonts.isEmpty()) {
        limitedWarning("Syntax Error: Missing font resource dictionary");
        return;
    }
    Gf_ObjectR entry = fonts.getItem(name_);
    if (entry.isEmpty()) entry = fonts.getValueAt(0);
    ts.font = takeFont(file, manager, entry);
    if (!ts.font) limitedWarning("Syntax Error: Missing font resource");
}

void Pdf_ContentInterpreter::showTextRun(Gf_ObjectR)
{
    // Glyph runs need the font resources; until they are loaded a font is
    // never set and text shows nothing.
    runRenderMode_ = state().textState.renderMode;
}
