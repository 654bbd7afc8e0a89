/*
 * Composes standard symbol shapes out of CSymbol's add calls, in grid units. The builders that
 * take a type id create a symbol and return it to the caller, who then owns it;
 * RegisterConvertSymbol instead hands its symbol to SymbolTable. The box functions work on a
 * symbol passed in, and BuildBoxSymbol has to run before BuildBoxOutput and BuildBoxText, which
 * find the right edge from the width it sets. Picture parts are added from back to front, because
 * that is the order they are drawn in.
 */
#include "model/symbol_builders.h"

#include <vector>

#include "model/connector_types.h"
#include "model/symbol.h"
#include "model/symbol_table.h"

namespace {

// Channels are in the order alpha, red, green, blue, from 0 to 255.
const CQFloat kWhite(255, 255, 255, 255);
const CQFloat kBlack(255, 0, 0, 0);
const CQFloat kTransparent(0, 0, 0, 0);
const CQFloat kGrey64(255, 64, 64, 64);
const CQFloat kGrey96(255, 96, 96, 96);
const CQFloat kGrey128(255, 128, 128, 128);
const CQFloat kGreen(255, 0, 96, 0);
const CQFloat kDarkRed(255, 96, 0, 0);
const CQFloat kOlive(255, 96, 96, 0);
const CQFloat kSlate(255, 64, 64, 128);

const char* const kFont = "Arial";

CSymbol* NewSymbol(short typeId) {
    auto* s = new CSymbol(&SymbolRegistry);
    s->m_typeId = typeId;
    return s;
}

// The area can be a local because AddText copies its four numbers into the element.
void AddLabel(CSymbol* s, const CString& text, float size, float x, float y, float w, float h,
              const CQFloat& bg, const CQFloat& fg, bool rightEnd, bool centred) {
    const CQFloat area(x, y, w, h);
    s->AddText(text, kFont, size, &area, &bg, &fg, rightEnd, centred);
}

// Bar colour of element symbols by connector type; null for types without a bar.
const CQFloat* ElementBarColour(int type) {
    switch (type) {
    case ctString:
    case ctFloat:
    case ctInt:
    case ctTrigger:
        return &kGreen;
    case ctPoly:
        return &kGrey96;
    case ctMidi:
        return &kDarkRed;
    case ctMono:
        return &kSlate;
    case ctView:
    case ctArea:
    case ctColour:
    case ctBitmap:
    case ctPointer:
        return &kOlive;
    case ctTemplate:
    case ctBus:
        return &kGrey64;
    default:
        return nullptr;
    }
}

CSymbol* BuildElement(short typeId, const CString& name, int type, bool input) {
    CSymbol* s = NewSymbol(typeId);
    s->m_name = name;
    // The bar spans x 0 to 7 in both cases, and the spare unit of width lies on the connector's
    // side: -1 to 7 for an input at x 0, 0 to 8 for an output at x 7.
    s->SetBounds(input ? -1.0f : 0.0f, 0, 8, 2);
    // A type without a bar colour gets no name label either, only its connector.
    if (const CQFloat* c = ElementBarColour(type)) {
        s->AddFillRect(0, 0, 7, 2, c, 1);
        AddLabel(s, name, 1.2f, 0.2f, 0.2f, 6, 1.6f, *c, kWhite, true, true);
    }
    if (input)
        s->AddInput(type, 0, 1, CString());
    else
        s->AddOutput(type, 7, 1, CString());
    return s;
}

// A start point and the offset to the end point, not the end point itself.
struct MarkLine {
    float x, y, dx, dy;
};

// Strokes drawn for an operator, placed around (2, 2), the centre of the disc in
// BuildOperatorSymbol. The horizontal stroke of "Add" runs from x 1.6 to 2.4.
struct OperatorMark {
    const char* op;
    float width;
    std::vector<MarkLine> lines;
    std::vector<MarkLine> dots; // x, y, size
};

const std::vector<OperatorMark>& OperatorMarks() {
    // Built once, on the first call. The order of the entries does not matter, since the lookup
    // compares whole strings and "<" cannot match "<<".
    static const std::vector<OperatorMark> marks = {
        {"Add", 0.2f, {{1.6f, 2, 0.8f, 0}, {2, 1.6f, 0, 0.8f}}, {}},
        {"Sub", 0.2f, {{1.6f, 2, 0.8f, 0}}, {}},
        {"Div", 0.2f, {{1.6f, 2.4f, 0.8f, -0.8f}}, {}},
        {"Mult", 0.2f, {{1.6f, 1.6f, 0.8f, 0.8f}, {1.6f, 2.4f, 0.8f, -0.8f}}, {}},
        {"Mod", 0.2f, {{1.6f, 2.4f, 0.8f, -0.8f}}, {{1.5f, 1.5f, 0.3f, 0}, {2.2f, 2.2f, 0.3f, 0}}},
        {"<", 0.1f, {{1.8f, 2, 0.4f, -0.3f}, {1.8f, 2, 0.4f, 0.3f}}, {}},
        {"<<",
         0.1f,
         {{1.6f, 2, 0.4f, -0.3f}, {2, 2, 0.4f, -0.3f}, {1.6f, 2, 0.4f, 0.3f}, {2, 2, 0.4f, 0.3f}},
         {}},
        {"<=", 0.1f, {{1.8f, 2, 0.4f, -0.3f}, {1.8f, 2, 0.4f, 0.3f}, {1.75f, 2.25f, 0.4f, 0.3f}}, {}},
        {">", 0.1f, {{1.8f, 1.7f, 0.4f, 0.3f}, {1.8f, 2.3f, 0.4f, -0.3f}}, {}},
        {">>",
         0.1f,
         {{1.6f, 1.7f, 0.4f, 0.3f}, {2, 1.7f, 0.4f, 0.3f}, {1.6f, 2.3f, 0.4f, -0.3f}, {2, 2.3f, 0.4f, -0.3f}},
         {}},
        {">=", 0.1f, {{1.8f, 1.7f, 0.4f, 0.3f}, {1.8f, 2.3f, 0.4f, -0.3f}, {1.85f, 2.55f, 0.4f, -0.3f}}, {}},
        {"Or", 0.2f, {{1.8f, 1.6f, 0, 0.8f}, {2.2f, 1.6f, 0, 0.8f}}, {}},
    };
    return marks;
}

} // namespace

void BuildBoxSymbol(int rows, CSymbol* symbol, float width, CString name) {
    symbol->m_name = name;
    // Two units per row plus 3: with 2 rows the connectors lie at y 3 and 5 and the box ends at 7.
    // The header band takes the top 1.5.
    const float height = float(2 * rows + 3);
    symbol->SetBounds(-1, 0, width + 2, height);
    symbol->AddRoundRect(0, 0, width, height, &kGrey96);
    symbol->AddRoundRect(0, 0, width, 1.5f, &kWhite);
    AddLabel(symbol, name, 0.8f, 0.5f, 0, width - 1, 1.5f, kWhite, kBlack, true, true);
}

CSymbInput* BuildBoxInput(CSymbol* symbol, int row, int connectorType, float faceWidth, CString faceText,
                          CString label) {
    CSymbInput* in = symbol->AddInput(connectorType, 0, float(2 * row + 3), label);
    // The tab is centred on its connector: in row 1 the connector is at y 5 and the tab runs from
    // 4.2 to 5.8.
    if (!faceText.IsEmpty())
        AddLabel(symbol, faceText, 0.8f, 0.7f, float(2 * row) + 2.2f, faceWidth, 1.6f, kGrey128, kWhite, true,
                 true);
    return in;
}

CSymbOutput* BuildBoxOutput(CSymbol* symbol, int row, int connectorType, float faceWidth, CString faceText,
                            CString label) {
    // The stored width includes a unit of margin on each side, so b - 2 is the box's right edge.
    // For a box 10 wide, b is 12, the output sits at x 10 and a tab 3 wide runs from 6.3 to 9.3.
    const double b = symbol->m_width;
    const float alpha = connectorType == 0 ? 128.0f : 255.0f;
    CSymbOutput* out = nullptr;
    if (connectorType != 0)
        out = symbol->AddOutput(connectorType, float(b - 2), float(2 * row + 3), label);
    if (faceWidth > 0 && !faceText.IsEmpty()) {
        const CQFloat bg(alpha, 128, 128, 128), fg(alpha, 255, 255, 255);
        AddLabel(symbol, faceText, 0.8f, float(b - 2 - 0.7 - faceWidth), float(2 * row) + 2.2f, faceWidth,
                 1.6f, bg, fg, false, true);
    }
    return out;
}

void BuildBoxText(CSymbol* symbol, int row, float width, CString text, bool rightEnd, int lines) {
    // Written as a negation so that a NaN width is turned away too.
    if (!(width > 0) || text.IsEmpty())
        return;
    const double b = symbol->m_width;
    // A gap of 0.4 between lines keeps the text in step with the rows: 3 lines from row 0 are 5.6
    // high and end at y 7.8, just where a one-line tab of row 2 ends.
    const float height = 1.6f * float(lines) + 0.4f * float(lines - 1);
    const CQFloat bg(128, 128, 128, 128), fg(128, 255, 255, 255);
    AddLabel(symbol, text, 0.8f, float(b - 2 - 0.7 - width), float(2 * row) + 2.2f, width, height, bg, fg,
             rightEnd, false);
}

CSymbol* BuildElementSymbol(short typeId, CString name, int connectorType) {
    return BuildElement(typeId, name, connectorType, false);
}

// Differs from BuildElementSymbol in having its connector as an input on the left.
CSymbol* BuildElementSymbolEx(short typeId, CString name, int connectorType) {
    return BuildElement(typeId, name, connectorType, true);
}

CSymbol* BuildConvertSymbol(short typeId, int inputType, int outputType, CString name) {
    CSymbol* s = NewSymbol(typeId);
    s->m_name = name;
    s->SetBounds(-1, 0, 6, 2);
    s->AddInput(inputType, 0, 1, CString());
    s->AddOutput(outputType, 4, 1, CString());
    s->AddRoundRect(0, 0.4f, 4, 1.2f, &kGrey96);
    return s;
}

void RegisterConvertSymbol(short typeId, int inputType, int outputType, CString name) {
    CSymbol* s = BuildConvertSymbol(typeId, inputType, outputType, name);
    // The id is checked before it is used as an index; a symbol that has no slot is freed here.
    if (typeId < 0 || typeId >= kSymbolTableCapacity) {
        delete s;
        return;
    }
    // The table owns its symbols, so registering an id again frees the earlier one and pointers to
    // it become invalid. Deleting an empty slot's null does nothing.
    delete SymbolTable[typeId];
    SymbolTable[typeId] = s;
}

CSymbol* BuildEditSymbol(short typeId, CString name, int inputType, int outputType) {
    // Bounds start at -1, so the output at w - 2 is one unit inside the right edge. With w 14 it
    // is at x 12, and the white field runs from 1 to 11.
    const float w = name == "Boolean" ? 10.0f : 14.0f;
    CSymbol* s = NewSymbol(typeId);
    s->m_name = name;
    s->SetBounds(-1, -1, w, 4);
    s->AddInput(inputType, 0, 1, CString());
    s->AddOutput(outputType, w - 2, 1, CString());
    const CQFloat* bar = nullptr;
    switch (typeId) {
    case 11:
    case 29:
    case 88:
    case 406:
        bar = &kGreen;
        break;
    case 117:
    case 118:
    case 119:
        bar = &kDarkRed;
        break;
    default:
        break;
    }
    // Added before the white field, which would otherwise be hidden behind the bar.
    if (bar)
        s->AddFillRect(0, -0.4f, w - 2, 2.8f, bar, 1);
    s->AddFillRect(1, 0, w - 4, 2, &kWhite, 1);
    // Same rectangle as the white field; keep the two equal when changing either. Its numbers are
    // whole, so AddNamedArea cuts nothing off.
    s->AddNamedArea(1, 0, w - 4, 2);
    return s;
}

CSymbol* BuildOperatorSymbol(short typeId, const CQFloat* discColour, const CQFloat* markColour, CString op,
                             int inputType, int outputType) {
    CSymbol* s = NewSymbol(typeId);
    s->SetBounds(-1, 0, 6, 4);
    s->AddInput(inputType, 0, 1, CString());
    s->AddInput(inputType, 0, 3, CString());
    s->AddOutput(outputType, 4, 2, CString());
    s->AddFillEllipse(1, 1, 2, discColour, 1);
    for (const OperatorMark& m : OperatorMarks()) {
        if (op != m.op)
            continue;
        for (const MarkLine& l : m.lines)
            s->AddLine(l.x, l.y, l.dx, l.dy, markColour, m.width);
        // For dots dx holds the diameter and dy is not used.
        for (const MarkLine& d : m.dots)
            s->AddFillEllipse(d.x, d.y, d.dx, markColour, 1);
        // Leaving here keeps the text below from being drawn over the strokes.
        return s;
    }
    // An operator without strokes shows its own text, on a background in the disc's colour.
    const CQFloat area(1.5f, 1.4f, 1.2f, 1.2f);
    s->AddText(op, kFont, 1, &area, discColour, markColour, true, true);
    return s;
}

CSymbol* BuildOperatorSymbolEx(short typeId, const CQFloat* fillColour, const CQFloat* textColour,
                               CString text, int inputType, int outputType) {
    CSymbol* s = NewSymbol(typeId);
    s->m_name = text;
    s->SetBounds(-1, 0, 7, 4);
    s->AddInput(inputType, 0, 2, CString());
    s->AddOutput(outputType, 5, 2, CString());
    s->AddFillRect(0, 1, 5, 1.6f, fillColour, 1);
    const CQFloat area(0, 1.25f, 5, 1);
    // The transparent background lets the filled bar show behind the text.
    s->AddText(text, kFont, 0.8f, &area, &kTransparent, textColour, true, true);
    return s;
}
