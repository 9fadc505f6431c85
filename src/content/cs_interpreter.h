// The content-stream interpreter: reads content streams token by token and
// turns their operators into a display tree (content/display_tree.h).
//
// Guards against hostile streams, shared by every run of one interpreter:
// - an array operand keeps at most kMaxArrayItems items;
// - one nesting depth covers q, forms and soft-mask groups; past
//   kMaxNesting the operator throws "nesting too deep";
// - forms and soft masks already running are not run again inside
//   themselves (skipped with a warning), nor are /Contents arrays;
// - a budget of operators, and of form runs inside other form runs, bounds
//   the work of forms that fan out without a cycle; an exhausted budget ends
//   the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "content/display_tree.h"
#include "content/text_node.h"
#include "resources/gstate.h"
#include "content/interpreter.h"
#include "file/lex.h"

namespace streams {
class InputStream;
}

class Pdf_ContentInterpreter final : public Pdf_CSInterpreter {
public:
    static constexpr int kMaxNesting = 256;
    static constexpr int kMaxOperands = 31;
    static constexpr int kMaxArrayItems = 65536;  // kept of one [ ... ] operand
    static constexpr int64_t kOperatorBudget = 50'000'000;
    static constexpr int64_t kFormRunBudget = 10'000;  // runs nested in other runs

    Pdf_ContentInterpreter();
    ~Pdf_ContentInterpreter() override;

    Gf_Error* runStreamArray(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, Gf_ArrayR streams,
                             bool skipGraphics) override;
    void runXObject(Pdf_File* file, Pdf_ResourceManager* manager, Pdf_XObjectR form, const std::string& name,
                    Gf_DictR resources) override;

    // The token loop over one stream of content; exceptions pass.
    void runContentStreamInterpreter(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                     streams::InputStream* in, bool skipGraphics);
    void runKeyword(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, const char* keyword,
                    bool skipGraphics);
    bool runOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, int op, bool skipGraphics);

    // Operator families.
    bool runGraphicsStateOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, int op,
                                  bool skipGraphics);
    bool runPathOperator(int op);
    bool runTextOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, int op);
    bool runMarkedContentOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, int op);
    bool runColorOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, int op);

    void runDo(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, bool skipGraphics);
    void runGsOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, bool skipGraphics);
    void runBDC(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources);
    void runSh(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources);
    void runTf(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources);
    // Appends the entries of a string or a TJ array to the current run.
    void showText(Gf_ObjectR text);
    // Completes the current run (state, layout, into the open text group)
    // and starts a new one.
    void flushTextString();
    // showText, then flushTextString: the body of Tj, TJ, ' and ".
    void showTextRun(Gf_ObjectR text);
    // ET: the open text group joins the current container.
    void endText();
    void runSetColorSpace(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, bool isFill);
    void runSetColor(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, bool isFill);

    void gsave();
    void grestore();
    void finishPath(int paintKind);
    void pushPath(Gf_PathNode* node);
    // A new path in the store with the default line style and colours.
    Gf_PathNode* newPath();
    // A new text run in the store with the default states and colours.
    Gf_TextString* newTextRun();
    void pushImage(Pdf_ImageR image, const std::string& name);
    void pushShade(Pdf_ShadeR shade, const std::string& name);
    void setColorSpace(bool isFill, Pdf_ColorSpaceR space, const std::string& name);
    void setColor(bool isFill, const double* values);
    void setPattern(bool isFill, Pdf_PatternR pattern, const double* values);

    Pdf_GState& state() { return states_.back(); }
    Gf_ContainerNode* container() { return containers_.back(); }
    Gf_PathNode* currentPath() { return path_; }
    // The store of the list's nodes.
    Gf_NodeStore& nodes() { return *list_->store; }
    const Gf_Matrix& textMatrix() const { return textMatrix_; }
    const Gf_Matrix& lineMatrix() const { return lineMatrix_; }
    Gf_TextGroupNode* textGroup() const { return textGroup_; }
    size_t stateDepth() const { return states_.size(); }
    size_t markedContentDepth() const { return markedContent_.size(); }
    int64_t operatorCount() const { return operators_; }

    // Packs a keyword of one to three bytes into an int (0 for longer ones).
    static int packKeyword(const char* keyword);
    // Bytes decoded at a time from a /Contents array (tests make it small).
    static void setContentChunkSize(std::size_t bytes);

private:
    // q, forms and soft-mask groups in progress beyond the base state.
    int nestingDepth() const { return int(states_.size()) - 1 + activeRuns_; }
    void enterRun();
    // One marked-content sequence: its optional-content owner (null for
    // none) and the /Properties name it was found under.
    struct MarkedContent {
        Pdf_PropertiesR owner;
        std::string name;
    };
    // The innermost marked-content entry (a null owner outside marked content).
    MarkedContent innermostOwner() const;
    // Gives node the innermost marked-content owner, if any.
    void ownByMarkedContent(Gf_DisplayNode* node) const;
    void clearOperands();
    // Whether the array under construction takes another item.
    bool arrayRoom();
    // The highest index and lookup bytes of an Indexed space.
    static const std::vector<unsigned char>* indexedTable(const Pdf_ColorSpaceR& indexed, int& highest);
    Pdf_FontR takeFont(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR entry);
    // Warnings and errors of one run, the first kMaxMessages of them.
    void limitedWarning(const std::string& text);
    void limitedError(const std::string& text);
    // Reads an inline image's data after ID into image; false when it fails.
    bool loadInlineImage(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, Gf_DictR dict,
                         streams::InputStream* in, Pdf_ImageR& image);
    void readInlineImage(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, streams::InputStream* in,
                         bool skipGraphics);
    void runFormContent(Pdf_File* file, Pdf_ResourceManager* manager, Pdf_XObjectR form, Gf_DictR resources,
                        bool skipGraphics, const char* warning);
    Gf_Error* runArray(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, Gf_ArrayR streams,
                       bool skipGraphics, int depth);
    // runArray's two ways: the decoded streams in one buffer, or read as they
    // are interpreted. Both throw what ends the run.
    void runLoaded(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, Gf_ArrayR streams,
                   bool skipGraphics, int depth);
    void runStreamed(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, Gf_ArrayR streams,
                     bool skipGraphics);
    // Makes this interpreter again what its constructor made.
    void restart();

    Pdf_LexBuf lex_;
    std::deque<Pdf_GState> states_;
    double operands_[32] = {};
    int count_ = 0;
    Gf_ObjectR compound_;
    std::string name_;
    Gf_ObjectR string_;
    Gf_ArrayR array_;
    bool inArray_ = false;
    Gf_PathNode* path_ = nullptr;
    int pendingClip_ = 0;
    Gf_Matrix lineMatrix_;
    Gf_Matrix textMatrix_;
    int runRenderMode_ = 0;
    Gf_TextGroupNode* textGroup_ = nullptr;  // owned between BT and ET
    Gf_TextString* textRun_ = nullptr;       // owned until a showing operator hands it over
    std::deque<Gf_ContainerNode*> containers_;
    std::deque<MarkedContent> markedContent_;
    int compatibility_ = 0;
    bool markedContentText_ = false;

    static constexpr int kMaxMessages = 200;
    int messages_ = 0;
    int activeRuns_ = 0;
    bool budgetExhausted_ = false;
    int64_t operators_ = 0;
    int64_t formRuns_ = 0;
    std::set<const void*> formsRunning_;
    std::set<const void*> arraysRunning_;
    bool fresh_ = true;  // no content has been run yet
};

// Installs this interpreter behind pdf_NewCSInterpreter and the display-list
// seam. Idempotent.
void pdf_InstallContentInterpreter();
// Creates what interpreting needs before the first run (the shared device
// colour spaces), for programs that interpret without the font-engine set-up.
void pdf_InitContentResources();
