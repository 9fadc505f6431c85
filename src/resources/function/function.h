// PDF functions: sampled (type 0), exponential (type 2), stitching (type 3)
// and PostScript calculator (type 4) functions, loaded once from a function
// dictionary or stream and then evaluated any number of times.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/obj.h"
#include "resources/res_mgr.h"

class Pdf_File;

namespace streams {
class InputStream;
}

// One item of calculator code or of the calculator's operand stack.
enum Pdf_CalcKind : int32_t {
    CalcBool = 0,
    CalcInt = 1,
    CalcReal = 2,
    CalcOperator = 3,
    CalcJump = 4,
};

struct Pdf_CalcItem {
    int32_t kind;
    union {
        int32_t i;  // CalcInt, CalcBool (0 or 1), CalcOperator (code), CalcJump (position)
        double r;   // CalcReal
    };
};

// The operand stack of one calculator run: 100 entries, filled downwards.
// Empty when index is 100, full when it is 0; the top item is items[index].
struct Pdf_CalcStack {
    static constexpr int kSize = 100;
    Pdf_CalcItem items[kSize];
    int32_t index = kSize;

    void clear();
    int depth() const { return kSize - index; }
    bool topIsInt() const { return index < kSize && items[index].kind == CalcInt; }
    bool topIsReal() const { return index < kSize && items[index].kind == CalcReal; }
    bool topTwoAreInts() const
    {
        return index <= kSize - 2 && items[index].kind == CalcInt && items[index + 1].kind == CalcInt;
    }
    bool topTwoAreNumbers() const;

    void push(const Pdf_CalcItem& item);
    void pushInt(int32_t v);
    void pushReal(double v);
    void pushBool(bool v);
    Pdf_CalcItem pop();
    int32_t popInt();
    double popNumber();
    bool popBool();
    // Pushes copies of the top n items in their order.
    void copy(int n);
    // Rotates the top n items by j places (j > 0: the top goes down).
    void roll(int n, int j);
};

class Pdf_Function : public Pdf_Resource {
public:
    static constexpr int kMaxInputs = 8;
    static constexpr int kMaxOutputs = 8;
    // Deepest nesting of calculator procedures accepted by the compiler.
    static constexpr int kMaxCalcNesting = 100;

    Pdf_Function() : Pdf_Resource(Pdf_ResourceKind::Function) {}
    ~Pdf_Function() override = default;

    // Reads the function object (a reference to a function stream or
    // dictionary, or a direct dictionary). inputs and outputs are what the
    // caller expects; a difference is logged, and a missing /Range takes the
    // expected output count. Throws PdfException on failure.
    void load(Pdf_File* file, Pdf_ResourceManager* cache, Gf_ObjectR object, int inputs, int outputs);
    // Writes exactly outputCount() values. Throws PdfException
    // "RangeCheck: function argument count mismatch" when the counts differ
    // from the function's, and the evaluation errors of the function's type.
    void eval(const double* in, int inCount, double* out, int outCount) const;

    int functionType() const { return type_; }
    int inputCount() const { return m_; }
    int outputCount() const { return n_; }
    bool hasRange() const { return rangeFlag_ != 0; }

    // Type loaders, called by load.
    void loadSampleFunction(Pdf_File* file, Gf_DictR dict, Gf_RefR ref);
    void loadExponentialFunction(Gf_DictR dict);
    void loadStitchingFunction(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict);
    void loadPostScriptFunction(Pdf_File* file, Gf_RefR ref);
    // Compiles a calculator program from its text (what loadPostScriptFunction
    // does with the decoded stream).
    void compileCalculator(const unsigned char* data, size_t length);

    void evalSampled(const double* in, double* out) const;

    // Calculator compiler and interpreter.
    void parseCalculatorCode(streams::InputStream* in, int* pos, int depth = 1);
    void growCalculatorCode(int pos);
    void runCalculator(Pdf_CalcStack& stack, int pos) const;

private:
    void evalCalculator(const double* in, double* out) const;
    void evalStitching(const double* in, double* out) const;
    void evalExponential(const double* in, double* out) const;

    int32_t type_ = 0;
    int32_t m_ = 0;
    int32_t n_ = 0;
    double domain_[kMaxInputs][2] = {};
    double range_[kMaxOutputs][2] = {};
    int32_t rangeFlag_ = 0;
    // Range pairs read from /Range: outputs from this index on are not clipped.
    int32_t rangeCount_ = 0;

    // Sampled.
    uint16_t bps_ = 0;
    int32_t size_[kMaxInputs] = {};
    double encode_[kMaxInputs][2] = {};
    double decode_[kMaxOutputs][2] = {};
    std::vector<uint32_t> samples_;

    // Exponential.
    double exponent_ = 0;
    double c0_[kMaxOutputs] = {};
    double c1_[kMaxOutputs] = {};

    // Calculator: the code array (its size is the capacity).
    std::vector<Pdf_CalcItem> code_;

    // Stitching.
    int32_t k_ = 0;
    std::vector<Pdf_FunctionR> pieces_;
    std::vector<double> bounds_;
    std::vector<double> stitchEncode_;
};
