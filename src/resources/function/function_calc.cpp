// PostScript calculator functions (type 4): the program text is compiled once
// into a flat code array; each evaluation runs it on a fresh 100-entry stack.
//
// Integers are 32-bit and wrap around: the arithmetic is done on unsigned
// values, so no operand can make it undefined. Division by zero and a cvi
// outside the integer range are errors; the smallest integer divided by -1 is
// itself; shifts of 32 places or more give 0.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/error.h"
#include "base/log.h"
#include "file/file.h"
#include "file/lex.h"
#include "resources/function/function.h"
#include "streams/stream.h"

namespace {

// The stack errors are built once and thrown by copy; the two strings are passed through a "%s"
// format each time an exception is made from them.
const PdfException kStackOverflow("RangeCheck: stackoverflow in calculator");
const PdfException kStackUnderflow("RangeCheck: stackunderflow in calculator");
const PdfException kTypeMismatch("Type Mismatch error in PostScript calculator.");
const char* const kSyntaxError = "Syntax Error: postscript calculator";
const char* const kUndefinedResult = "RangeCheck: undefinedresult in calculator";

// Degrees per radian: atan multiplies its result by it, and sin and cos divide their argument by
// it, so the calculator works in degrees.
const double kDegrees = 57.2957795;

// The first 40 codes follow kOperatorNames; OpIf, OpIfElse and OpReturn (40 to 42) have no name,
// so findOperator never returns them and only the compiler emits them.
enum Op {
    OpAbs, OpAdd, OpAnd, OpAtan, OpBitshift, OpCeiling, OpCopy, OpCos, OpCvi, OpCvr,
    OpDiv, OpDup, OpEq, OpExch, OpExp, OpFalse, OpFloor, OpGe, OpGt, OpIdiv,
    OpIndex, OpLe, OpLn, OpLog, OpLt, OpMod, OpMul, OpNe, OpNeg, OpNot,
    OpOr, OpPop, OpRoll, OpRound, OpSin, OpSqrt, OpSub, OpTrue, OpTruncate, OpXor,
    OpIf, OpIfElse, OpReturn,
};

// Sorted by byte value; the position is the operator code.
const char* const kOperatorNames[40] = {
    "abs", "add", "and", "atan", "bitshift", "ceiling", "copy", "cos", "cvi", "cvr",
    "div", "dup", "eq", "exch", "exp", "false", "floor", "ge", "gt", "idiv",
    "index", "le", "ln", "log", "lt", "mod", "mul", "ne", "neg", "not",
    "or", "pop", "roll", "round", "sin", "sqrt", "sub", "true", "truncate", "xor",
};

// The operator code of name, or -1.
int findOperator(const char* name)
{
    // Binary search with open bounds: a match can only lie strictly between lo and hi. For "dup",
    // mid 19 is "idiv" (hi = 19), mid 9 is "cvr" (lo = 9), mid 14 is "exp" (hi = 14), and mid 11
    // is "dup".
    int lo = -1, hi = 40;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        int cmp = std::strcmp(name, kOperatorNames[mid]);
        if (cmp == 0) return mid;
        if (cmp > 0) lo = mid;
        else hi = mid;
    }
    // Reached when the bounds meet, for example for "if" or "ifelse", which are not in the table.
    return -1;
}

// A NaN fails both tests and comes back as lo.
inline double clip(double x, double lo, double hi)
{
    if (x > hi) return hi;
    return x >= lo ? x : lo;
}

// Turns an unsigned result back into a signed one, so values of 2^31 and above become negative.
// For example, 0x80000000u becomes the smallest integer.
inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

// r is written first so that the whole union is zeroed; the bytes of the real that i does not
// cover are then 0 and not leftovers.
Pdf_CalcItem makeItem(int32_t kind, int32_t value)
{
    Pdf_CalcItem item;
    item.kind = kind;
    item.r = 0;
    item.i = value;
    return item;
}

}  // namespace

// ---- operand stack ----

void Pdf_CalcStack::clear()
{
    std::memset(items, 0, sizeof items);
    index = kSize;
}

bool Pdf_CalcStack::topTwoAreNumbers() const
{
    // Needs at least two items, that is, index at most 98.
    if (index > kSize - 2) return false;
    int32_t a = items[index].kind, b = items[index + 1].kind;
    return (a == CalcInt || a == CalcReal) && (b == CalcInt || b == CalcReal);
}

void Pdf_CalcStack::push(const Pdf_CalcItem& item)
{
    // At index 0 all 100 entries are in use.
    if (index <= 0) throw kStackOverflow;
    items[--index] = item;
}

void Pdf_CalcStack::pushInt(int32_t v) { push(makeItem(CalcInt, v)); }

void Pdf_CalcStack::pushBool(bool v) { push(makeItem(CalcBool, v ? 1 : 0)); }

void Pdf_CalcStack::pushReal(double v)
{
    Pdf_CalcItem item;
    item.kind = CalcReal;
    item.r = v;
    push(item);
}

Pdf_CalcItem Pdf_CalcStack::pop()
{
    if (index >= kSize) throw kStackUnderflow;
    return items[index++];
}

int32_t Pdf_CalcStack::popInt()
{
    if (index >= kSize) throw kStackUnderflow;
    // On a type mismatch nothing is popped; the stack is unchanged when the exception leaves.
    if (items[index].kind != CalcInt) throw kTypeMismatch;
    return items[index++].i;
}

double Pdf_CalcStack::popNumber()
{
    if (index >= kSize) throw kStackUnderflow;
    const Pdf_CalcItem& item = items[index];
    // An integer operand is widened to a real; a bool throws a type mismatch.
    if (item.kind == CalcInt) return double(items[index++].i);
    if (item.kind == CalcReal) return items[index++].r;
    throw kTypeMismatch;
}

bool Pdf_CalcStack::popBool()
{
    if (index >= kSize) throw kStackUnderflow;
    if (items[index].kind != CalcBool) throw kTypeMismatch;
    return items[index++].i != 0;
}

void Pdf_CalcStack::copy(int n)
{
    // copy(0) does nothing. A count deeper than the stack is an underflow, and one that does not
    // fit in the free entries (index) is an overflow. For example, with index 98, copy(2) writes
    // items[96] and items[97] from items[98] and items[99].
    if (n < 0 || n > depth()) throw kStackUnderflow;
    if (n > index) throw kStackOverflow;
    // The top n items, bottom first, land above the current top.
    for (int k = 0; k < n; ++k) items[index - n + k] = items[index + k];
    index -= n;
}

void Pdf_CalcStack::roll(int n, int j)
{
    // A count of 0 or less does nothing. Because j is reduced before the depth test, a roll whose
    // shift is a multiple of n succeeds even when n exceeds the depth.
    if (n <= 0) return;
    // C++ % keeps the sign of j, so j = -1, n = 3 gives -1 and then 2.
    j %= n;
    if (j < 0) j += n;
    if (j == 0) return;
    if (n > depth()) throw kStackUnderflow;
    // items[index] is the top; moving the top below the other n - 1 items j
    // times is a rotation of items[index .. index + n) towards the top by j.
    Pdf_CalcItem tmp[kSize];
    // With n = 3 and j = 1 and the items x (top), y, z, tmp becomes y, z, x, so the old top moves
    // to the bottom of the three.
    for (int k = 0; k < n; ++k) tmp[(k + n - j) % n] = items[index + k];
    for (int k = 0; k < n; ++k) items[index + k] = tmp[k];
}

// ---- compiling ----

void Pdf_Function::loadPostScriptFunction(Pdf_File* file, Gf_RefR ref)
{
    if (gf_LogVerboseEnabled(2)) GF_TRACE("load postscript function %d %d\n", ref.getNum(), ref.getGen());
    // Fails before any stream is read.
    if (!file) throw PdfException("Type Invalid");
    std::vector<unsigned char> data;
    file->loadStream(ref, data);
    compileCalculator(data.data(), data.size());
}

void Pdf_Function::compileCalculator(const unsigned char* data, size_t length)
{
    // A single leading space is skipped; any other first byte than '{' (a newline, or a second
    // space) is a syntax error. The compiler stops at the outer closing brace and reads none of
    // the text after it.
    streams::MemoryInputStream in(data, length);
    int c = in.readByte();
    if (c == ' ') c = in.readByte();
    if (c != '{') throw PdfException("%s", kSyntaxError);
    // The old code is dropped, so a second compile replaces the program and does not append to it.
    code_.clear();
    int pos = 0;
    parseCalculatorCode(&in, &pos, 1);
}

void Pdf_Function::growCalculatorCode(int pos)
{
    // Grows 64 items past pos, filled with integer zeros; code_.size() is therefore capacity, not
    // the compiled length.
    if (pos >= int(code_.size())) code_.resize(size_t(pos) + 64, makeItem(CalcInt, 0));
}

void Pdf_Function::parseCalculatorCode(streams::InputStream* in, int* pos, int depth)
{
    // The outer braces are depth 1, so at most 100 levels of procedures are accepted.
    if (depth > kMaxCalcNesting) throw PdfException("%s", kSyntaxError);
    char buf[64];
    std::memset(buf, 0, sizeof buf);
    int length = 0;
    for (;;) {
        int token = pdf_lexText(in, buf, sizeof buf, &length);
        switch (token) {
        case LEX_INT: {
            // errno is reset so that an ERANGE can come only from this strtoll.
            errno = 0;
            char* end = nullptr;
            long long v = std::strtoll(buf, &end, 10);
            growCalculatorCode(*pos);
            // For example, 3000000000 does not fit in 32 bits and is stored as the real 3e9.
            if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
                v > std::numeric_limits<int32_t>::max()) {
                // Too large for an integer: kept as a real, as PostScript does.
                Pdf_CalcItem item;
                item.kind = CalcReal;
                item.r = std::strtod(buf, nullptr);
                code_[size_t(*pos)] = item;
            } else {
                code_[size_t(*pos)] = makeItem(CalcInt, int32_t(v));
            }
            ++*pos;
            break;
        }
        case LEX_REAL: {
            Pdf_CalcItem item;
            item.kind = CalcReal;
            item.r = std::strtod(buf, nullptr);
            growCalculatorCode(*pos);
            code_[size_t(*pos)] = item;
            ++*pos;
            break;
        }
        // Any keyword outside the 40 operators fails here, including an if or ifelse that does not
        // follow its procedures.
        case LEX_KEYWORD: {
            int op = findOperator(buf);
            if (op < 0) throw PdfException("%s", kSyntaxError);
            growCalculatorCode(*pos);
            code_[size_t(*pos)] = makeItem(CalcOperator, op);
            ++*pos;
            break;
        }
        // true and false become operators that push a bool when run, since the interpreter pushes
        // only integer and real items directly.
        case LEX_TRUE:
        case LEX_FALSE:
            growCalculatorCode(*pos);
            code_[size_t(*pos)] = makeItem(CalcOperator, token == LEX_TRUE ? OpTrue : OpFalse);
            ++*pos;
            break;
        // Each procedure ends in OpReturn, which ends its recursive run; the outer one ends the
        // whole program.
        case LEX_CLOSE_BRACE:
            growCalculatorCode(*pos);
            code_[size_t(*pos)] = makeItem(CalcOperator, OpReturn);
            ++*pos;
            return;
        // Layout: p holds OpIf or OpIfElse, p+1 the jump to the else procedure, p+2 the jump past
        // both, and the first procedure starts at p+3. For "{1} {2} ifelse" at p = 0: 3 is 1, 4 is
        // return, 5 is 2, 6 is return, 1 jumps to 5 and 2 jumps to 7.
        case LEX_OPEN_BRACE: {
            const int p = *pos;
            *pos = p + 3;
            // Reserves the three header slots before the procedure is compiled after them.
            growCalculatorCode(p + 2);
            parseCalculatorCode(in, pos, depth + 1);
            int second = -1;
            // After one procedure only if may follow, and after two only ifelse; a third brace or
            // any other token fails.
            token = pdf_lexText(in, buf, sizeof buf, &length);
            if (token == LEX_OPEN_BRACE) {
                second = *pos;
                parseCalculatorCode(in, pos, depth + 1);
                token = pdf_lexText(in, buf, sizeof buf, &length);
            }
            if (token != LEX_KEYWORD) throw PdfException("%s", kSyntaxError);
            if (second < 0 && std::strcmp(buf, "if") == 0) {
                code_[size_t(p)] = makeItem(CalcOperator, OpIf);
            } else if (second >= 0 && std::strcmp(buf, "ifelse") == 0) {
                code_[size_t(p)] = makeItem(CalcOperator, OpIfElse);
                code_[size_t(p + 1)] = makeItem(CalcJump, second);
            } else {
                throw PdfException("%s", kSyntaxError);
            }
            // Points to where the next item of the enclosing procedure will be compiled.
            code_[size_t(p + 2)] = makeItem(CalcJump, *pos);
            break;
        }
        // End of data here means a brace that was never closed.
        default:  // end of data, names, strings, brackets, other keywords
            throw PdfException("%s", kSyntaxError);
        }
    }
}

// ---- running ----

void Pdf_Function::runCalculator(Pdf_CalcStack& st, int pos) const
{
    // Runs from pos until an OpReturn. Each if or ifelse body runs as a nested call, so the call
    // depth follows the compiled nesting, which is at most 100. Every step checks that pos lies
    // inside code_.
    const int codeSize = int(code_.size());
    for (;;) {
        if (pos < 0 || pos >= codeSize) throw PdfException("%s", kSyntaxError);
        const Pdf_CalcItem& item = code_[size_t(pos)];
        if (item.kind == CalcInt || item.kind == CalcReal) {
            st.push(item);
            ++pos;
            continue;
        }
        // A jump slot or any other kind that is reached as an instruction is a syntax error.
        if (item.kind != CalcOperator) throw PdfException("%s", kSyntaxError);
        // at keeps the operator's own position so that if and ifelse can find their jump slots at
        // at+1 and at+2.
        const int at = pos++;
        switch (item.i) {
        case OpAbs:
            if (st.topIsInt()) {
                int32_t a = st.popInt();
                // The smallest integer wraps back to itself, since 0u - 0x80000000u is
                // 0x80000000u.
                st.pushInt(a < 0 ? wrap(0u - uint32_t(a)) : a);
            } else {
                st.pushReal(std::fabs(st.popNumber()));
            }
            break;
        case OpAdd:
        case OpSub:
        case OpMul:
            // b is the deeper operand: "5 3 sub" gives 2. Two integers wrap ("2147483647 1 add"
            // gives the smallest integer); any real operand makes the result real.
            if (st.topTwoAreInts()) {
                uint32_t a = uint32_t(st.popInt()), b = uint32_t(st.popInt());
                st.pushInt(wrap(item.i == OpAdd ? b + a : item.i == OpSub ? b - a : b * a));
            } else {
                double a = st.popNumber(), b = st.popNumber();
                st.pushReal(item.i == OpAdd ? b + a : item.i == OpSub ? b - a : b * a);
            }
            break;
        case OpAnd:
        case OpOr:
        case OpXor:
            // Two integers are combined bit by bit; otherwise both must be bools, so an integer
            // mixed with a bool throws a type mismatch.
            if (st.topTwoAreInts()) {
                int32_t a = st.popInt(), b = st.popInt();
                st.pushInt(item.i == OpAnd ? (b & a) : item.i == OpOr ? (b | a) : (b ^ a));
            } else {
                bool a = st.popBool(), b = st.popBool();
                st.pushBool(item.i == OpAnd ? (b && a) : item.i == OpOr ? (b || a) : (b != a));
            }
            break;
        case OpAtan: {
            // The top is the denominator: "1 0 atan" gives 90. The result comes from atan2, so "-1
            // 0 atan" gives -90.
            double den = st.popNumber(), num = st.popNumber();
            st.pushReal(std::atan2(num, den) * kDegrees);
            break;
        }
        case OpBitshift: {
            // Both operands must be integers. A right shift works on the unsigned bits, so "-8 -1
            // bitshift" gives 2147483644.
            int32_t shift = st.popInt();
            uint32_t v = uint32_t(st.popInt());
            if (shift >= 32 || shift <= -32) v = 0;
            else if (shift > 0) v <<= shift;
            else if (shift < 0) v >>= -shift;
            st.pushInt(wrap(v));
            break;
        }
        case OpCeiling:
        case OpFloor:
            // An integer is left on the stack unchanged; a real gives a real, and a bool throws.
            if (!st.topIsInt()) {  // an integer stays as it is
                double a = st.popNumber();
                st.pushReal(item.i == OpCeiling ? std::ceil(a) : std::floor(a));
            }
            break;
        case OpRound:
            if (!st.topIsInt()) {
                double a = st.popNumber();
                // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
                st.pushReal(a >= 0 ? std::floor(a + 0.5) : std::ceil(a - 0.5));
            }
            break;
        case OpTruncate:
            if (!st.topIsInt()) {
                double a = st.popNumber();
                st.pushReal(a >= 0 ? std::floor(a) : std::ceil(a));
            }
            break;
        case OpCvi:
            if (!st.topIsInt()) {
                // Truncates toward zero, so -2.7 gives -2, while 3e9 is outside the integer range
                // and throws.
                double a = std::trunc(st.popNumber());
                // NaN fails both tests.
                if (!(a >= -2147483648.0 && a <= 2147483647.0)) throw PdfException("%s", kUndefinedResult);
                st.pushInt(int32_t(a));
            }
            break;
        case OpCvr:
            // An integer becomes a real, a real stays as it is, and a bool throws.
            if (!st.topIsReal()) st.pushReal(st.popNumber());
            break;
        case OpDiv: {
            double a = st.popNumber(), b = st.popNumber();
            // The result is always real: "7 2 div" gives 3.5.
            st.pushReal(b / a);
            break;
        }
        case OpIdiv:
        case OpMod: {
            // Both must be integers. "7 -2 idiv" gives -3 and "-7 2 mod" gives -1, since C++
            // truncates and the remainder takes the sign of the dividend.
            int32_t a = st.popInt(), b = st.popInt();
            if (a == 0) throw PdfException("%s", kUndefinedResult);
            if (a == -1) {
                // b / -1 is -b (the smallest integer stays itself); b mod -1 is 0.
                st.pushInt(item.i == OpIdiv ? wrap(0u - uint32_t(b)) : 0);
            } else {
                st.pushInt(item.i == OpIdiv ? b / a : b % a);
            }
            break;
        }
        case OpExp: {
            double a = st.popNumber(), b = st.popNumber();
            st.pushReal(std::pow(b, a));
            break;
        }
        case OpSin: st.pushReal(std::sin(st.popNumber() / kDegrees)); break;
        case OpCos: st.pushReal(std::cos(st.popNumber() / kDegrees)); break;
        case OpSqrt: st.pushReal(std::sqrt(st.popNumber())); break;
        case OpLn: st.pushReal(std::log(st.popNumber())); break;
        case OpLog: st.pushReal(std::log10(st.popNumber())); break;
        case OpNeg:
            // Wraps like abs, so the smallest integer stays itself.
            if (st.topIsInt()) st.pushInt(wrap(0u - uint32_t(st.popInt())));
            else st.pushReal(-st.popNumber());
            break;
        case OpNot:
            // Bitwise complement for an integer: 0 gives -1.
            if (st.topIsInt()) st.pushInt(~st.popInt());
            else st.pushBool(!st.popBool());
            break;
        case OpEq:
        case OpNe: {
            bool equal;
            // An integer and a real compare as numbers, so 1 and 1.0 are equal. A bool compared
            // with a number reaches popBool and throws a type mismatch.
            if (st.topTwoAreInts()) {
                int32_t a = st.popInt(), b = st.popInt();
                equal = b == a;
            } else if (st.topTwoAreNumbers()) {
                double a = st.popNumber(), b = st.popNumber();
                equal = b == a;
            } else {
                bool a = st.popBool(), b = st.popBool();
                equal = b == a;
            }
            st.pushBool(item.i == OpEq ? equal : !equal);
            break;
        }
        case OpGe:
        case OpGt:
        case OpLe:
        case OpLt: {
            bool r;
            // Compares the deeper operand with the top, so "1 2 lt" is true; bools throw.
            if (st.topTwoAreInts()) {
                int32_t a = st.popInt(), b = st.popInt();
                r = item.i == OpGe ? b >= a : item.i == OpGt ? b > a : item.i == OpLe ? b <= a : b < a;
            } else {
                double a = st.popNumber(), b = st.popNumber();
                r = item.i == OpGe ? b >= a : item.i == OpGt ? b > a : item.i == OpLe ? b <= a : b < a;
            }
            st.pushBool(r);
            break;
        }
        case OpTrue: st.pushBool(true); break;
        case OpFalse: st.pushBool(false); break;
        case OpPop: st.pop(); break;
        case OpDup: st.copy(1); break;
        case OpExch:
            if (st.depth() < 2) throw kStackUnderflow;
            st.roll(2, 1);
            break;
        // The count is popped first, so "a b 2 copy" leaves a b a b.
        case OpCopy: st.copy(st.popInt()); break;
        case OpIndex: {
            int32_t n = st.popInt();
            // n is counted from the top after it is popped, so "0 index" acts as dup.
            if (n < 0 || n > st.depth() - 1) throw kStackUnderflow;
            st.push(st.items[st.index + n]);
            break;
        }
        case OpRoll: {
            // j is the top operand: "a b c 3 1 roll" leaves c a b.
            int32_t j = st.popInt();
            int32_t n = st.popInt();
            st.roll(n, j);
            break;
        }
        case OpIf:
            // The jump in at+2 applies whether or not the body ran.
            if (st.popBool()) runCalculator(st, at + 3);
            pos = code_[size_t(at + 2)].i;
            break;
        case OpIfElse:
            // The else procedure starts at the position stored in at+1.
            runCalculator(st, st.popBool() ? at + 3 : code_[size_t(at + 1)].i);
            pos = code_[size_t(at + 2)].i;
            break;
        case OpReturn:
            return;
        default:
            throw PdfException("%s", kSyntaxError);
        }
    }
}

// The inputs are clipped to the domain and pushed as reals in order, so the last input is on top.
void Pdf_Function::evalCalculator(const double* in, double* out) const
{
    Pdf_CalcStack st;
    st.clear();
    for (int i = 0; i < m_; ++i) st.pushReal(clip(in[i], domain_[i][0], domain_[i][1]));
    runCalculator(st, 0);
    // The outputs are popped top first into out[n-1] down to out[0]. Items left below them are
    // ignored, too few items cause an underflow, and a bool output throws.
    for (int j = n_ - 1; j >= 0; --j) {
        double v = st.popNumber();
        // Outputs at or past rangeCount_ are passed through unclipped.
        out[j] = j < rangeCount_ ? clip(v, range_[j][0], range_[j][1]) : v;
    }
}
