// The instruction forms of the stream assembly language: spelling, operands and encoding rows.
// The grammar, the size pass and the code pass all read this one table, so the bytes counted
// and the bytes written agree by construction.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

// Operand elements of a form, in the order they are written after the mnemonic.
enum AssOperand : std::uint8_t {
    kOpComma,       // ","
    kOpXmmD,        // first xmm register
    kOpXmmS,        // second xmm register
    kOpReg,         // r32 of a one-register form
    kOpRegDst,      // first r32 of a two-register form
    kOpRegSrc,      // second r32 of a two-register form
    kOpMemReg,      // "[" r32 "]" of a one-register form
    kOpMemRegDst,   // "[" r32 "]" as the first register of a two-register form
    kOpMemRegSrc,   // "[" r32 "]" as the second register of a two-register form
    kOpVar,         // name
    kOpVarLane,     // name "[" digit "]"
    kOpVarEax,      // name "[" "eax" "]"
    kOpInt,         // int
    kOpTableInt,    // table or int
    kOpHexTableInt, // hex or table or int
    kOpLabel,       // jump target name
    kOpDigit,       // 0 to 7
    kOpStI,         // "st" "(" digit ")"
    kOpEbpInt,      // "[" "ebp" "+" int "]"
    kOpLitEax,      // the literal "eax"
};

// Registers of the language, in the order the grammar tries them.
enum AssReg : std::int8_t { kRegNone = -1, kRegEax, kRegEbx, kRegEcx, kRegEdx, kRegEbp, kRegEdi, kRegCount };
const char* AssRegName(int reg);

// How a form refers to its variable operand.
enum AssVarRef : std::uint8_t {
    kRefNone,
    kRefFloat,  // creating reference, a float variable when missing
    kRefDouble, // creating reference, a double variable when missing
    kRefPlain,  // found variables only
};

// One step of an encoding.
enum AssEmit : std::uint8_t {
    kEmitByte,      // the byte itself
    kEmitDst8,      // byte + 8 x xmmD
    kEmitSrc8,      // byte + 8 x xmmS
    kEmitDstSrc,    // byte + 8 x xmmD + xmmS (byte C0: the register ModRM)
    kEmitDst1,      // byte + xmmD
    kEmitDigit1,    // byte + digit (st(i))
    kEmitDigitByte, // the digit as an immediate byte
    kEmitIntByte,   // low byte of the int
    kEmitDisp,      // 4-byte placeholder of a variable use
    kEmitImmTable,  // imm32: the int, or a table's address (recorded as a table use)
    kEmitImmHex,    // imm32: the hex value or the int, or a table's address (table use)
    kEmitImmInt,    // imm32: the int
    kEmitRelLabel,  // rel32 to a label of the size pass
    kEmitRelInt,    // rel32 = the int as written
};

struct AssStep {
    AssEmit kind;
    BYTE byte;
};

// One register choice of a form and its bytes.
struct AssRow {
    int regKey = -1; // register (one-register forms) or dst * 8 + src; -1 when the form has none
    std::vector<AssStep> steps;
    int size = 0;    // bytes written
    int dispAt = -1; // offset of the variable placeholder, or -1
    int immAt = -1;  // offset of a table-capable imm32, or -1
};

struct AssForm {
    int number;           // 1 to 107 as the language lists them; 0 for the added forms
    std::string spelling; // for listings and tests, e.g. "addps xmmD, xmmS"
    const char* mnemonic;
    std::vector<AssOperand> operands;
    AssVarRef ref = kRefNone;
    bool lane = false;     // the variable use takes the lane of var[n]
    bool twoRegs = false;  // rows are keyed by dst * 8 + src
    bool sizeOnly = false; // only the size pass has this form
    std::vector<AssRow> rows;
};

// Every form in the order the grammar tries them (the size pass's extra "and eax" included,
// marked sizeOnly).
const std::vector<AssForm>& AssForms();

// What the operands of one statement captured. Operand rules write these as they match, also
// inside alternatives that fail later; a statement reads what its own operands just wrote.
struct AssCaptures {
    const char* nameFirst = nullptr; // var: exact text from first to last character
    const char* nameLast = nullptr;
    const char* labelFirst = nullptr;
    const char* labelLast = nullptr;
    const char* kindFirst = nullptr; // input or output kind keyword
    const char* kindLast = nullptr;
    float real = 0.0f;
    int intValue = 0; // int, or a table's address
    DWORD hexValue = 0;
    bool isHex = false;
    int tableKind = 0; // 0 when the last immediate was a number, else 1 sine, 2 sawtooth, 3 triangle
    BYTE xmmDst = 0;
    BYTE xmmSrc = 0;
    BYTE digit = 0;
    int lane = 0;
    int reg = kRegNone;
    int regDst = kRegNone;
    int regSrc = kRegNone;
    const char* statementFirst = nullptr; // first character of the statement being matched
    const char* labelDefFirst = nullptr; // text of a label definition, ":" included
    const char* labelDefLast = nullptr;
    // Fill of the next float array declaration.
    int fillKind = 0;
    float fillValue = 0.0f;
    float fillLow = 0.0f;
    float fillHigh = 1.0f;

    void ResetFill() {
        fillKind = 0;
        fillValue = 0.0f;
        fillLow = 0.0f;
        fillHigh = 1.0f;
    }
};

// The row of a form that encodes the captured registers, or null when the form does not
// encode them (the statement is refused by both passes).
const AssRow* AssSelectRow(const AssForm& form, const AssCaptures& caps);

// Refusal common to both passes once a row is chosen: position is where the statement starts
// in its buffer. A table use must sit at a position that fits 16 bits.
bool AssRowFits(const AssRow& row, const AssCaptures& caps, long long position);

// The imm32 of an immediate step, as the code pass writes it.
DWORD AssImmediate(AssEmit kind, const AssCaptures& caps);

// Writes the row's bytes at out (row.size bytes, placeholders zero); rel32 is the displacement
// of a label jump.
void AssEncode(const AssRow& row, const AssCaptures& caps, int rel32, BYTE* out);

// Highest position a label or a table use can have (positions are stored as 16-bit words).
constexpr int kAssMaxPosition = 0xFFFF;

// Upper-case kind keyword to connector type, for input and output declarations (0 when unknown).
WORD AssInputType(const char* kindUpper);
WORD AssOutputType(const char* kindUpper);
