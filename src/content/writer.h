// The content writer: turns a display tree back into the text of a content
// stream. Resources are named as the interpreter found them; no resource
// dictionary is written or changed.
//
// The writer walks the tree in painting order and keeps a copy of the
// graphics state the written stream has reached (the tracker): line style
// and text state are written only where they differ from it, colours before
// every node that paints with them, and each group's q / Q restores it.
// What a graphics-state dictionary sets is unknown to the tracker after its
// gs, so the next value is written whatever it is.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "content/display_tree.h"
#include "content/interpreter.h"
#include "resources/gstate.h"

class Gf_TextString;
struct Pdf_WriteCodes;

struct Pdf_WriteTracker {
    Pdf_GState state;
    bool dashKnown = true;                  // the tracked dash is the stream's
    std::set<std::string> hiddenNames;      // owners whose nodes are not written
    // Inside BT ... ET: where the written text matrix stands (identity after
    // BT; after a run, where that run left it).
    Gf_Matrix textMatrix;
    bool textMatrixKnown = false;
    // The string bytes of glyphs already written, by encoding and glyph;
    // shared by the copies a group makes.
    std::shared_ptr<Pdf_WriteCodes> codes;
};

// Appends "/DeviceRGB cs\n" and the list's root group (nothing more for a
// list without a root).
void pdf_WriteContentStream(std::string& out, Gf_DisplayList* list);
// Writes one node and, for a group, its subtree (without recursion).
void pdf_WriteDisplayNode(std::string& out, Pdf_WriteTracker* tracker, Gf_DisplayNode* node);
// Write what differs from the tracked values and track what they write.
void pdf_WriteTextState(std::string& out, Pdf_WriteTracker* tracker, const Pdf_TextState& text);
void pdf_WriteStrokeState(std::string& out, Pdf_WriteTracker* tracker, const Pdf_StrokeState& line);
// Writes the fill colour, then the stroke colour; both become the tracked ones.
void pdf_WriteMaterial(std::string& out, Pdf_WriteTracker* tracker, const Pdf_Material& stroke,
                       const Pdf_Material& fill);
void pdf_WriteMatrix(std::string& out, const Gf_TransformNode* node);
void pdf_WritePath(std::string& out, Pdf_WriteTracker* tracker, const Gf_PathNode* node);
// One text run (inside BT ... ET): line style, colours, text state, the text
// matrix where the run does not continue the previous one, then its glyphs
// and displacements as one TJ. Glyphs go back to the bytes of their codes
// through the font's encoding; word spacing is the text state's Tw alone.
void pdf_WriteTextString(std::string& out, Pdf_WriteTracker* tracker, const Gf_TextString* run);
