// Text operators: the text state, the text and line matrices, Tf, and the
// text-showing operators that fill text runs and lay out their glyphs.
#include "base/log.h"
#include "content/cs_interpreter.h"
#include "content/cs_private.h"
#include "file/file.h"
#include "resources/fonts/font.h"

namespace {

// NaN and values outside int range give 0. Others are truncated toward zero and then narrowed to
// int8_t: 2.9 gives 2, and 300 wraps to 44. flushTextString drops runs whose mode is outside 0..7.
int8_t renderModeOf(double v)
{
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int8_t>(static_cast<int>(v));
}

}  // namespace

// Returns false for an operator that is not a text operator, so the caller can try its other
// handlers. Operands are read from operands_ by position.
bool Pdf_ContentInterpreter::runTextOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                             int op)
{
    Pdf_TextState& ts = state().textState;
    const double* o = operands_;
    // The translation is premultiplied onto the line matrix, and the text matrix restarts from it.
    // From the identity, Td 10 20 moves the line to (10,20); a following T* with leading 12 moves
    // it to (10,8).
    auto moveLine = [this](double tx, double ty) {
        lineMatrix_ = Gf_Matrix(1, 0, 0, 1, tx, ty).concat(lineMatrix_);
        textMatrix_ = lineMatrix_;
    };
    switch (op) {
    case OP("BT"):
        // A group left open is destroyed here because no ET pushed it into the tree.
        lineMatrix_ = textMatrix_ = Gf_Matrix();
        gf_DestroyDisplayNode(textGroup_);  // a group left open by an earlier BT never reaches the tree
        textGroup_ = nodes().make<Gf_TextGroupNode>();
        break;
    case OP("ET"): endText(); break;
    case OP("Tc"): ts.charSpacing = o[0]; break;
    case OP("Tw"): ts.wordSpacing = o[0]; break;
    // Tz is a percentage: 50 becomes 0.5.
    case OP("Tz"): ts.horizontalScale = o[0] / 100; break;
    case OP("TL"): ts.leading = o[0]; break;
    case OP("Tf"): runTf(file, manager, resources); break;
    case OP("Tr"): ts.renderMode = renderModeOf(o[0]); break;
    case OP("Ts"): ts.rise = o[0]; break;
    case OP("Td"): moveLine(o[0], o[1]); break;
    case OP("TD"):
        // TD 0 -14 sets leading to 14, so a later T* moves down another 14.
        ts.leading = -o[1];
        moveLine(o[0], o[1]);
        break;
    case OP("Tm"): lineMatrix_ = textMatrix_ = Gf_Matrix(o[0], o[1], o[2], o[3], o[4], o[5]); break;
    case OP("T*"): moveLine(0, -ts.leading); break;
    // string_ holds a Tj string; otherwise compound_ holds the TJ array.
    case OP("Tj"): case OP("TJ"): showTextRun(string_ ? string_ : compound_); break;
    case OP("'"):
        moveLine(0, -ts.leading);
        showTextRun(string_ ? string_ : compound_);
        break;
    // o[0] is the word spacing and o[1] the character spacing, both set before the line moves and
    // the string is shown.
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

// Size and name are stored before any lookup, so they hold even when no font is found. No
// resources at all throws; a missing /Font only warns; an unknown name falls back to the first
// font in the dictionary.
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

// Nothing is added without a font. In an array, strings recurse and numbers become displacement
// entries; other items are ignored.
void Pdf_ContentInterpreter::showText(Gf_ObjectR text)
{
    const Pdf_TextState& ts = state().textState;
    Pdf_Font* font = ts.font.get();
    if (!font) return;
    Gf_TextEntries& glyphs = textRun_->glyphs;
    Gf_ArrayR array = text.asArray();
    if (!array.isEmpty()) {
        int n = array.size();
        for (int i = 0; i < n; ++i) {
            Gf_ObjectR item = array.getItem(unsigned(i));
            int type = item.getType();
            if (type == OBJ_STRING) {
                showText(item);
            } else if (type == OBJ_NUMERIC) {
                Gf_TextGlyph g;
                g.kind = Gf_TextGlyph::KindDisplacement;
                g.adjustment = item.toReal();
                glyphs.push_back(g);
            }
        }
        return;
    }
    if (text.getType() != OBJ_STRING) return;
    const Pdf_CMap* encoding = font->encoding.get();
    if (!encoding) return;
    Gf_StringR string = text.asString();
    const unsigned char* p = string.getData();
    const unsigned char* end = p + string.getLength();
    const double wordSpacing = ts.wordSpacing;
    while (p < end) {
        int code = 0;
        // decodeCharCode advances p by the length of one code. A code the encoding cannot map is
        // stored as 0.
        p = encoding->decodeCharCode(p, end, &code);
        Gf_TextGlyph g;
        int cid = encoding->lookup(code);
        g.code = cid == -1 ? 0 : cid;
        glyphs.push_back(g);
        // Word spacing is a distance in text space, applied by the layout as
        // it is: it never depends on the font size (which may be 0).
        if (code == 32 && wordSpacing != 0) {
            Gf_TextGlyph space;
            space.kind = Gf_TextGlyph::KindWordSpace;
            space.adjustment = wordSpacing;
            glyphs.push_back(space);
        }
    }
}

// The current state is frozen into the run. textMatrix_ then moves to the run's end matrix, so the
// next run starts where this one stopped.
void Pdf_ContentInterpreter::flushTextString()
{
    const Pdf_GState& gs = state();
    Gf_TextString* run = textRun_;
    Gf_NodeStore& store = nodes();
    run->textState = store.textState(gs.textState);
    run->strokeState = store.strokeState(gs.lineStyle);
    run->textMatrix = textMatrix_;
    run->fillMaterial = store.material(gs.fillColor);
    run->strokeMaterial = store.material(gs.strokeColor);
    const int mode = gs.textState.renderMode;
    textMatrix_ = run->endMatrix();

    // runRenderMode_ was stored when this run was started, at the previous flush. A run kept here
    // is settled into the store and joins the group; any other run is destroyed.
    if (textGroup_ && runRenderMode_ >= 0 && runRenderMode_ <= 7) {
        run->glyphs.settle(&store);
        textGroup_->push(run);
    } else {
        gf_DestroyDisplayNode(run);
    }
    textRun_ = newTextRun();
    // The new run starts with the render mode current at this flush.
    runRenderMode_ = mode;
}

void Pdf_ContentInterpreter::showTextRun(Gf_ObjectR text)
{
    showText(text);
    flushTextString();
}

// Marked content owns the group only when the flag is set and an entry is open; the flag is
// cleared afterwards.
void Pdf_ContentInterpreter::endText()
{
    if (markedContentText_ && !markedContent_.empty()) {
        if (textGroup_) ownByMarkedContent(textGroup_);
        markedContentText_ = false;
    }
    if (textGroup_) container()->push(textGroup_);
    // Clearing textGroup_ stops the next BT from destroying a group that is now in the tree.
    textGroup_ = nullptr;
}
