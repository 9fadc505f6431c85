// XObjects, shadings, graphics-state dictionaries and marked-content
// properties: the operators that bring resources into the tree.
#include "base/log.h"
#include "content/cs_interpreter.h"
#include "content/cs_private.h"
#include "file/file.h"
#include "objects/obj_print.h"
#include "resources/extgstate.h"
#include "resources/image.h"
#include "resources/properties.h"
#include "resources/xobject.h"
#include "streams/stream.h"

namespace {

// Counts one form or soft-mask run for as long as it lives.
class RunScope {
public:
    // Counts the run in runs and adds key to running; the destructor undoes both, so a run that
    // ends by an exception leaves the counter and the set as they were before it began.
    RunScope(int& runs, std::set<const void*>& running, const void* key) : runs_(runs), running_(running), key_(key)
    {
        ++runs_;
        running_.insert(key_);
    }
    ~RunScope()
    {
        --runs_;
        running_.erase(key_);
    }
    // Copying is barred because each copy would decrement the counter and erase the key again when
    // it was destroyed.
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    int& runs_;
    std::set<const void*>& running_;
    const void* key_;
};

}  // namespace

// ---- resource look-ups ----

Pdf_FontR Pdf_ContentInterpreter::takeFont(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR entry)
{
    // Without a manager there is nowhere to take a font from, so the result is an empty font
    // reference.
    if (!manager) return Pdf_FontR();
    return manager->takeFont(file, entry, true);
}

// The image object is allocated before loading starts. If loading throws anything, the stream is
// sought back to where it was before this call and false is returned, so the caller can read the
// same bytes another way.
bool Pdf_ContentInterpreter::loadInlineImage(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                             Gf_DictR dict, streams::InputStream* in, Pdf_ImageR& image)
{
    image = Pdf_ImageR(new Pdf_Image);
    int64_t start = in->tell();
    try {
        image.get()->loadInline(file, manager, resources, dict, in);
        return true;
    } catch (...) {
        in->seek(start);
        return false;
    }
}

// The nesting check leaves room for the run and its q. The budget counts only runs that start
// while another run is active. For example, the page drawing form A counts nothing, while A
// drawing B adds one to formRuns_. budgetExhausted_ makes runFormContent rethrow instead of
// warning.
void Pdf_ContentInterpreter::enterRun()
{
    fresh_ = false;
    // Room for the run and the q that opens it.
    if (nestingDepth() + 2 > kMaxNesting) throw PdfException("nesting too deep");
    // Runs of forms drawn by the page itself cost what the page's own
    // content costs; runs inside other runs are what fan out, so those are
    // counted.
    if (activeRuns_ > 0 && ++formRuns_ > kFormRunBudget) {
        budgetExhausted_ = true;
        throw PdfException("content too complex: form budget exhausted");
    }
}

// Uses the form's own /Resources when it is a dictionary, and otherwise the caller's resources.
void Pdf_ContentInterpreter::runFormContent(Pdf_File* file, Pdf_ResourceManager* manager, Pdf_XObjectR form,
                                            Gf_DictR resources, bool skipGraphics, const char* warning)
{
    Pdf_XObject* x = form.get();
    if (x->contents.empty()) return;
    Gf_DictR own = x->resources;
    Gf_DictR use = (own && own.getType() == OBJ_DICT) ? own : resources;
    try {
        streams::MemoryInputStream in(x->contents.data(), x->contents.size());
        runContentStreamInterpreter(file, manager, use, &in, skipGraphics);
    } catch (const PdfException& e) {
        // An array operand left open by the failed stream is dropped so it cannot carry over into
        // the caller's content.
        inArray_ = false;
        array_ = Gf_ArrayR();
        // When the form budget is exhausted, the error goes on up so the whole page stops. Any
        // other PdfException becomes a limited warning and drawing continues; exceptions of other
        // types are not caught here.
        if (budgetExhausted_) throw;
        limitedWarning(warning);
    }
    inArray_ = false;
    array_ = Gf_ArrayR();
}

// ---- Do ----

void Pdf_ContentInterpreter::runDo(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                   bool skipGraphics)
{
    // A missing or non-dictionary /XObject entry dumps the resources and throws, as does a name
    // that is not in it.
    Gf_DictR xobjects = file->resolve(resources.getItem("XObject")).asDict();
    if (xobjects.isEmpty()) {
        dumpObject(resources);
        throw PdfException("Syntax Error: Missing xobject resource");
    }
    Gf_ObjectR entry = xobjects.getItem(name_);
    if (entry.isEmpty()) throw PdfException("Syntax Error: Missing xobject resource");
    Gf_DictR dict = file->resolve(entry).asDict();
    Gf_ObjectR subtypeObj = dict.getItem("Subtype");
    Gf_NameR subtypeName = subtypeObj.asName();
    // A /Subtype that is not a name throws before any drawing.
    if (subtypeName.isEmpty()) throw PdfException("Type Invalid");
    std::string subtype = subtypeName.toName();
    Gf_ObjectR oc = dict.getItem("OC");

    if (subtype == "Image") {
        // Images are skipped when graphics are skipped or when there is no manager to load them.
        if (skipGraphics || !manager) return;
        Pdf_ImageR image = manager->takeImage(file, entry.asRef(), std::string());
        if (!image) return;
        auto* node = nodes().make<Gf_XObjectNode>();
        const Pdf_GState& s = state();
        node->lineStyle = s.lineStyle;
        node->textState = s.textState;
        node->strokeColor = s.strokeColor;
        node->fillColor = s.fillColor;
        // Properties from the image's own /OC come first.
        MarkedContent owner;
        if (oc) owner.owner = manager->takeProperties(file, file->resolve(oc), std::string());
        // An image inside marked content answers to it unless it has /OC.
        if (!owner.owner) owner = innermostOwner();
        node->setOwner(owner.owner, owner.name);
        node->name = name_;
        container()->push(node);
        // containers_ holds the XObject node only while pushImage runs and is popped straight
        // after.
        containers_.push_back(node);
        pushImage(image, node->name);
        containers_.pop_back();
        return;
    }
    if (subtype == "Form") {
        if (!manager) return;
        Pdf_XObjectR form = manager->takeXObject(file, entry.asRef(), std::string());
        if (!form) return;
        // Fonts that the form's resources name by reference are taken here ahead of the run. Any
        // failure is swallowed, including a missing /Resources.
        try {
            Gf_DictR formResources = file->resolve(dict.getItem("Resources")).asDict();
            Gf_DictR fonts = file->resolve(formResources.getItem("Font")).asDict();
            for (const auto& kv : fonts.entries())
                if (kv.second.getType() == OBJ_REF) manager->takeFont(file, kv.second, true);
        } catch (...) {
            // Fonts that do not load here fail again, and report, at Tf.
        }
        // An /OC entry is pushed for the whole form run and popped on both the normal and the
        // exceptional path, so markedContent_ keeps its depth.
        bool pushed = false;
        if (oc) {
            markedContent_.push_back({manager->takeProperties(file, file->resolve(oc), std::string()), std::string()});
            pushed = true;
        }
        count_ = 0;
        // name_ is shared operand state, so the name is copied before the form's own content runs.
        std::string name = name_;
        try {
            runXObject(file, manager, form, name, resources);
        } catch (...) {
            if (pushed && !markedContent_.empty()) markedContent_.pop_back();
            throw;
        }
        if (pushed && !markedContent_.empty()) markedContent_.pop_back();
        return;
    }
    // PostScript XObjects draw nothing; any other subtype throws.
    if (subtype == "PS") return;
    throw PdfException("Syntax Error: Missing xobject resource");
}

void Pdf_ContentInterpreter::runXObject(Pdf_File* file, Pdf_ResourceManager* manager, Pdf_XObjectR form,
                                        const std::string& name, Gf_DictR resources)
{
    // A form that is already running is skipped with a warning. For example, if A draws B and B
    // draws A, the inner A is not run again, which avoids endless recursion.
    if (!form) return;
    if (formsRunning_.count(form.get())) {
        limitedWarning("Form XObject draws itself: inner drawing skipped");
        return;
    }
    // enterRun comes before the scope, so its budget test sees only the enclosing runs. If it
    // throws, there is no scope to undo.
    enterRun();
    RunScope scope(activeRuns_, formsRunning_, form.get());
    Pdf_XObject* x = form.get();

    auto* node = nodes().make<Gf_XObjectNode>();
    const Pdf_GState& s = state();
    node->xobject = form;
    node->matrix = x->matrix;
    node->lineStyle = s.lineStyle;
    node->textState = s.textState;
    node->strokeColor = s.strokeColor;
    node->fillColor = s.fillColor;
    ownByMarkedContent(node);
    node->name = name;
    container()->push(node);
    containers_.push_back(node);

    // The form's /BBox clip is pushed after gsave so that grestore removes it once the form's
    // content has run.
    gsave();
    pushPath(Gf_PathNode::fromRect(x->bbox));
    runFormContent(file, manager, form, resources, false, "Error in running content stream in XObject");
    // The size test keeps the root container from ever being popped.
    if (containers_.size() > 1) containers_.pop_back();
    grestore();
}

// ---- gs ----

void Pdf_ContentInterpreter::runGsOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                           bool skipGraphics)
{
    // Unlike sh, a missing graphics state only warns and draws nothing.
    Gf_DictR states = file->resolve(resources.getItem("ExtGState")).asDict();
    Gf_ObjectR entry = states ? states.getItem(name_) : Gf_ObjectR();
    Pdf_ExtGStateR ext;
    if (entry && manager) ext = manager->takeExtGState(file, entry, name_);
    if (!ext) {
        limitedWarning("Syntax Error: Missing extgstate resource");
        return;
    }
    Pdf_ExtGState* e = ext.get();
    // The node records the dictionary itself. Only the fields it marks as present are then copied
    // into the current state.
    auto* node = nodes().make<Gf_GStateNode>();
    node->state = ext;
    node->name = name_;
    container()->push(node);

    Pdf_GState& st = state();
    if (e->hasLineWidth) st.lineStyle.width = e->lineStyle.width;
    if (e->hasLineCap) st.lineStyle.cap = e->lineStyle.cap;
    if (e->hasLineJoin) st.lineStyle.join = e->lineStyle.join;
    if (e->hasMiterLimit) st.lineStyle.miterLimit = e->lineStyle.miterLimit;
    if (e->hasDash) {
        st.lineStyle.dashCount = e->lineStyle.dashCount;
        // All kMaxDashes slots are copied, not only the first dashCount.
        for (int i = 0; i < Pdf_StrokeState::kMaxDashes; ++i) st.lineStyle.dashes[i] = e->lineStyle.dashes[i];
        st.lineStyle.dashPhase = e->lineStyle.dashPhase;
    }
    if (e->hasFont) {
        st.textState.font = e->font;
        st.textState.fontSize = e->fontSize;
    }
    // Only the stroke alpha is copied, into state().alpha, which pushImage later reads.
    if (e->hasStrokeAlpha) st.alpha = e->strokeAlpha;

    Pdf_XObjectR group = e->softMask;
    if (!group) return;
    // A soft mask whose group selects the same graphics state again (or
    // draws the mask's own form) would never end.
    if (formsRunning_.count(e) || formsRunning_.count(group.get())) {
        limitedWarning("Soft mask uses itself: inner soft mask skipped");
        return;
    }
    count_ = 0;
    // selfScope counts the run in activeRuns_. groupScope counts into a local counter so that
    // activeRuns_ rises only once while both keys are in formsRunning_.
    enterRun();
    RunScope selfScope(activeRuns_, formsRunning_, e);
    int groupRuns = 0;  // the run is counted once, by selfScope
    RunScope groupScope(groupRuns, formsRunning_, group.get());

    auto* mask = nodes().make<Gf_SMaskNode>();
    const Pdf_GState& s = state();
    mask->matrix = group.get()->matrix;
    mask->lineStyle = s.lineStyle;
    mask->textState = s.textState;
    mask->strokeColor = s.strokeColor;
    mask->fillColor = s.fillColor;
    mask->group = group;
    // The mask node hangs from the gs node rather than from a container, so the gs node's
    // destructor frees it.
    node->softMask = mask;
    // The mask becomes the current container while the group's content runs, then is popped before
    // grestore.
    containers_.push_back(mask);
    gsave();
    runFormContent(file, manager, group, resources, skipGraphics, "Error in running content stream in ExtGState");
    if (containers_.size() > 1) containers_.pop_back();
    grestore();
}

// ---- sh ----

void Pdf_ContentInterpreter::runSh(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources)
{
    // Any failure to find the shading, including an exception while resolving, throws the same
    // error.
    Gf_ObjectR entry;
    try {
        Gf_DictR shadings = file->resolve(resources.getItem("Shading")).asDict();
        if (shadings) entry = shadings.getItem(name_);
    } catch (...) {
        throw PdfException("Missing shade resource");
    }
    if (!entry || !manager) throw PdfException("Missing shade resource");
    Pdf_ShadeR shade = manager->takeShade(file, entry, std::string());
    if (!shade) throw PdfException("Missing shade resource");
    pushShade(shade, name_);
}

// ---- BDC ----

void Pdf_ContentInterpreter::runBDC(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources)
{
    // A failed lookup or a throwing load leaves props empty instead of ending the stream. Either
    // way, exactly one entry is pushed per BDC.
    Pdf_PropertiesR props;
    try {
        Gf_DictR all = file->resolve(resources.getItem("Properties")).asDict();
        Gf_ObjectR entry = all ? all.getItem(name_) : Gf_ObjectR();
        if (entry && manager) props = manager->takeProperties(file, entry, name_);
    } catch (...) {
        props = Pdf_PropertiesR();
    }
    // Without properties of its own the sequence answers to the enclosing
    // one, under that one's name.
    markedContent_.push_back(props ? MarkedContent{props, name_} : innermostOwner());
}

// ---- image and shading nodes ----

void Pdf_ContentInterpreter::pushImage(Pdf_ImageR image, const std::string& name)
{
    // Alpha and fill colour are taken from the current state when the image is drawn.
    auto* node = nodes().make<Gf_ImageNode>();
    node->image = image;
    node->alpha = state().alpha;
    node->fillColor = state().fillColor;
    node->name = name;
    ownByMarkedContent(node);
    container()->push(node);
}

void Pdf_ContentInterpreter::pushShade(Pdf_ShadeR shade, const std::string& name)
{
    auto* node = nodes().make<Gf_ShadeNode>();
    node->shade = shade;
    node->name = name;
    ownByMarkedContent(node);
    container()->push(node);
}
