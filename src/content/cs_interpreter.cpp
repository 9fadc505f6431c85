// Construction, the entry operations, the token loop with inline images, and
// the dispatch of operators to their families.
#include "content/cs_interpreter.h"

#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <vector>

#include "base/log.h"
#include "content/content_stream.h"
#include "content/cs_private.h"
#include "file/file.h"
#include "file/parse.h"
#include "streams/stream.h"

namespace {
std::size_t g_contentChunk = Pdf_ContentStream::kDefaultChunk;
}  // namespace

Pdf_ContentInterpreter::Pdf_ContentInterpreter() : lex_(Pdf_LexBuf::kDefaultCapacity)
{
    if (!list_->root) {
        // Built before the module was installed: the list has no root yet.
        pdf_InstallContentInterpreter();
        list_->root = new Gf_GroupNode;
    }
    if (!list_->store) list_->store = new Gf_NodeStore;
    containers_.push_back(list_->root);
    path_ = newPath();
    textRun_ = newTextRun();

    Pdf_GState base;
    base.strokeColor.kind = Pdf_Material::MaterialColor;
    base.fillColor.kind = Pdf_Material::MaterialColor;
    states_.push_back(base);
}

Pdf_ContentInterpreter::~Pdf_ContentInterpreter()
{
    while (states_.size() > 1) grestore();
    states_.clear();
    if (!containers_.empty()) containers_.pop_back();
    // The nodes not handed to the tree; the list's store outlives them.
    gf_DestroyDisplayNode(path_);
    path_ = nullptr;
    gf_DestroyDisplayNode(textGroup_);
    textGroup_ = nullptr;
    gf_DestroyDisplayNode(textRun_);
    textRun_ = nullptr;
}

int Pdf_ContentInterpreter::packKeyword(const char* keyword)
{
    size_t n = std::strlen(keyword);
    if (n == 0 || n > 3) return 0;
    // Bytes as unsigned digits of base 256: every keyword of up to three
    // bytes has a key of its own, and bytes above 127 match no operator.
    uint32_t op = static_cast<unsigned char>(keyword[0]);
    if (n > 1) op |= uint32_t(static_cast<unsigned char>(keyword[1])) << 8;
    if (n > 2) op |= uint32_t(static_cast<unsigned char>(keyword[2])) << 16;
    return int(op);
}

void Pdf_ContentInterpreter::clearOperands()
{
    count_ = 0;
    name_.clear();
    string_ = Gf_ObjectR();
    compound_ = Gf_ObjectR();
}

Pdf_ContentInterpreter::MarkedContent Pdf_ContentInterpreter::innermostOwner() const
{
    return markedContent_.empty() ? MarkedContent() : markedContent_.back();
}

void Pdf_ContentInterpreter::ownByMarkedContent(Gf_DisplayNode* node) const
{
    if (!markedContent_.empty()) node->setOwner(markedContent_.back().owner, markedContent_.back().name);
}

// ---- entry operations ----

Gf_Error* Pdf_ContentInterpreter::runStreamArray(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                                 Gf_ArrayR streams, bool skipGraphics)
{
    return runArray(file, manager, resources, streams, skipGraphics, 0);
}

Gf_Error* Pdf_ContentInterpreter::runArray(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                           Gf_ArrayR streams, bool skipGraphics, int depth)
{
    static const char* fn = "Pdf_CSInterpreter::runStreamArray";
    int n = streams.size();  // "Type Invalid" for anything but an array
    if (n == 0) return nullptr;
    if (!manager) return gf_Throw0(fn, "cs_interpreter", __LINE__, "Syntax Error: Page missing Resources");
    if (depth >= kMaxNesting) return gf_Throw0(fn, "cs_interpreter", __LINE__, "nesting too deep");
    const void* self = streams.get();
    if (!arraysRunning_.insert(self).second)
        return gf_Throw0(fn, "cs_interpreter", __LINE__, "Syntax Error: content stream array contains itself");
    GF_TRACE("multiple content streams: %d\n", n);

    Gf_Error* result = nullptr;
    try {
        // Streamed only where a stream that fails to decode can still undo
        // everything the array's content did: in an interpreter that has
        // run nothing, with no nested array that runs before the streams.
        bool streamed = depth == 0 && fresh_ && operators_ == 0;
        for (int i = 0; streamed && i < n; ++i)
            if (file->resolve(streams.getItem(unsigned(i))).asArray()) streamed = false;
        if (streamed)
            runStreamed(file, manager, resources, streams, skipGraphics);
        else
            runLoaded(file, manager, resources, streams, skipGraphics, depth);
    } catch (const PdfException& e) {
        result = gf_Throw0(fn, "cs_interpreter", __LINE__, "%s", e.what());
    }
    arraysRunning_.erase(self);
    return result;
}

void Pdf_ContentInterpreter::runLoaded(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                       Gf_ArrayR streams, bool skipGraphics, int depth)
{
    std::vector<unsigned char> buffer;
    for (int i = 0, n = streams.size(); i < n; ++i) {
        Gf_ObjectR item = streams.getItem(unsigned(i));
        Gf_ObjectR resolved = file->resolve(item);
        Gf_ArrayR nested = resolved.asArray();
        if (!nested.isEmpty()) {
            runArray(file, manager, resources, nested, skipGraphics, depth + 1);
            continue;
        }
        Gf_RefR ref = item.asRef();
        if (ref.isEmpty()) throw PdfException("Type Invalid");
        file->loadStream(ref, buffer);
        buffer.push_back(' ');
    }
    streams::MemoryInputStream in(buffer.data(), buffer.size());
    runContentStreamInterpreter(file, manager, resources, &in, skipGraphics);
}

// Loading every stream before running any of it, as runLoaded does, lets a
// stream that fails to load stop the array before any of its content runs.
// Read as they run, the streams keep that outcome: an element that is no
// reference or a stream that fails to open is found before the run, and a
// stream whose data fails (a decoding error, the byte budget) undoes the run.
void Pdf_ContentInterpreter::runStreamed(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                         Gf_ArrayR streams, bool skipGraphics)
{
    std::vector<Gf_RefR> refs;
    for (int i = 0, n = streams.size(); i < n; ++i) {
        Gf_RefR ref = streams.getItem(unsigned(i)).asRef();
        try {
            if (ref.isEmpty()) throw PdfException("Type Invalid");
            file->openStreamReader(ref);  // opened only for the faults of opening
        } catch (...) {
            // The data of the streams before it would have failed first.
            Pdf_ContentStream before(file, refs, g_contentChunk);
            before.drain();
            if (before.failed()) std::rethrow_exception(before.failure());
            throw;
        }
        refs.push_back(ref);
    }

    Pdf_ContentStream in(file, std::move(refs), g_contentChunk);
    try {
        runContentStreamInterpreter(file, manager, resources, &in, skipGraphics);
    } catch (...) {
        // A failure in the data not yet read comes before the run's own end.
        if (!in.failed()) in.drain();
        if (!in.failed()) throw;
    }
    if (in.failed()) {
        restart();
        std::rethrow_exception(in.failure());
    }
}

void Pdf_ContentInterpreter::restart()
{
    // The class is final, so this is the whole object: destroying it and
    // building it again in place leaves no member behind. The arrays being
    // run stay marked.
    std::set<const void*> arrays = std::move(arraysRunning_);
    this->~Pdf_ContentInterpreter();
    new (this) Pdf_ContentInterpreter;
    arraysRunning_ = std::move(arrays);
}

void Pdf_ContentInterpreter::setContentChunkSize(std::size_t bytes)
{
    g_contentChunk = bytes > 0 ? bytes : Pdf_ContentStream::kDefaultChunk;
}

// ---- the token loop ----

void Pdf_ContentInterpreter::runContentStreamInterpreter(Pdf_File* file, Pdf_ResourceManager* manager,
                                                         Gf_DictR resources, streams::InputStream* in,
                                                         bool skipGraphics)
{
    fresh_ = false;
    count_ = 0;
    for (;;) {
        if (count_ == kMaxOperands) throw PdfException("stack overflow in content stream");
        int token = pdf_lex(in, &lex_);

        if (inArray_) {
            switch (token) {
            case LEX_CLOSE_ARRAY:
                compound_ = array_;
                array_ = Gf_ArrayR();
                inArray_ = false;
                break;
            case LEX_INT:
                if (arrayRoom()) array_.pushReal(double(lex_.longValue));
                break;
            case LEX_REAL:
                if (arrayRoom()) array_.pushReal(lex_.realValue);
                break;
            case LEX_STRING:
                if (arrayRoom()) array_.pushItem(Gf_StringR(lex_.text, lex_.length));
                break;
            case LEX_EOF: return;
            case LEX_KEYWORD: limitedWarning(std::string("ignoring keyword: ") + lex_.text); break;
            default:
                count_ = 0;
                limitedError("Syntax Error: in content stream");
                break;
            }
            continue;
        }

        switch (token) {
        case LEX_EOF: return;
        case LEX_OPEN_ARRAY:
            array_ = Gf_ArrayR(8);
            inArray_ = true;
            break;
        case LEX_OPEN_DICT: compound_ = pdf_ParseDict(in, &lex_); break;
        case LEX_NAME: name_.assign(lex_.text, std::strlen(lex_.text)); break;
        case LEX_INT: operands_[count_++] = double(lex_.longValue); break;
        case LEX_REAL: operands_[count_++] = lex_.realValue; break;
        case LEX_STRING: string_ = Gf_StringR(lex_.text, lex_.length); break;
        case LEX_TRUE:
        case LEX_FALSE:
        case LEX_NULL: break;
        case LEX_KEYWORD:
            if (std::strcmp(lex_.text, "BI") == 0) {
                readInlineImage(file, manager, resources, in, skipGraphics);
            } else if (std::strcmp(lex_.text, "EI") != 0) {
                runKeyword(file, manager, resources, lex_.text, skipGraphics);
                clearOperands();
            }
            break;
        default:
            count_ = 0;
            limitedError("Syntax Error: in content stream");
            break;
        }
    }
}

void Pdf_ContentInterpreter::readInlineImage(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                             streams::InputStream* in, bool skipGraphics)
{
    Gf_DictR dict = pdf_ParseDict(in, &lex_);
    int c = in->readByte();
    if (c == '\r' && in->peekByte() == '\n') in->readByte();

    bool failed = true;
    Pdf_ImageR image;
    if (!skipGraphics) {
        // A page's streams keep the image's bytes until it has loaded, for
        // the search for EI to start over from there when it fails.
        struct Keep {
            Pdf_ContentStream* stream;
            ~Keep()
            {
                if (stream) stream->release();
            }
        } keep{dynamic_cast<Pdf_ContentStream*>(in)};
        if (keep.stream) keep.stream->keepFrom(in->tell());
        failed = !loadInlineImage(file, manager, resources, dict, in, image);
    }

    for (;;) {
        c = in->readByte();
        if (c < 0) throw PdfException("Failed to find EI operator in parsing an inline image");
        if (c != 'E' || in->peekByte() != 'I') continue;
        in->readByte();
        int next = in->peekByte();
        if (next <= 32 || next == '<' || next == '/') break;
    }
    if (!failed && !skipGraphics) pushImage(image, std::string());
}

void Pdf_ContentInterpreter::runKeyword(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources,
                                        const char* keyword, bool skipGraphics)
{
    if (++operators_ > kOperatorBudget) {
        budgetExhausted_ = true;
        throw PdfException("content too complex: operator budget exhausted");
    }
    int op = packKeyword(keyword);
    if (op && runOperator(file, manager, resources, op, skipGraphics)) return;
    if (std::strlen(keyword) < 2) return;
    if (op == OP("Do")) {
        runDo(file, manager, resources, skipGraphics);
    } else if (op == OP("sh")) {
        if (!skipGraphics) runSh(file, manager, resources);
    } else if (compatibility_ == 0 && !skipGraphics) {
        limitedWarning(std::string("Syntax Error in content stream: ") + keyword);
    }
}

bool Pdf_ContentInterpreter::runOperator(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR resources, int op,
                                         bool skipGraphics)
{
    if (runGraphicsStateOperator(file, manager, resources, op, skipGraphics)) return true;
    if (runTextOperator(file, manager, resources, op)) return true;
    if (!skipGraphics && runPathOperator(op)) return true;
    if (op == OP("BX")) {
        ++compatibility_;
        return true;
    }
    if (op == OP("EX")) {
        --compatibility_;
        return true;
    }
    if (runMarkedContentOperator(file, manager, resources, op)) return true;
    return runColorOperator(file, manager, resources, op);
}

bool Pdf_ContentInterpreter::arrayRoom()
{
    if (array_.size() < kMaxArrayItems) return true;
    if (array_.size() == kMaxArrayItems) {
        limitedWarning("content stream array too long: further items ignored");
        array_.pushItem(Gf_NullR());  // marks the warning as given
    }
    return false;
}

// ---- messages ----

void Pdf_ContentInterpreter::limitedWarning(const std::string& text)
{
    if (++messages_ <= kMaxMessages) gf_LogWarning(text);
    else if (messages_ == kMaxMessages + 1) gf_LogWarning("content stream: further messages suppressed");
}

void Pdf_ContentInterpreter::limitedError(const std::string& text)
{
    if (++messages_ <= kMaxMessages) gf_LogError(text);
    else if (messages_ == kMaxMessages + 1) gf_LogWarning("content stream: further messages suppressed");
}
