// The standard symbol shapes of the catalogue: boxes with rows of connectors, element bars,
// converters, edit fields and operator discs.
#pragma once
#include "platform/base/cstring.h"

class CQFloat;
class CSymbol;
class CSymbInput;
class CSymbOutput;

// Box of `rows` connector rows and width W: bounds (-1, 0, W + 2, 2 * rows + 3), name in a header band.
void BuildBoxSymbol(int rows, CSymbol* symbol, float width, CString name);
// Input at row r (y = 2r + 3) with an optional face tab inside the left edge.
CSymbInput* BuildBoxInput(CSymbol* symbol, int row, int connectorType, float faceWidth, CString faceText,
                          CString label);
// Output at row r on the right edge, or only a half-transparent tab when the type is 0 (then null).
CSymbOutput* BuildBoxOutput(CSymbol* symbol, int row, int connectorType, float faceWidth, CString faceText,
                            CString label);
// Half-transparent text tab of `lines` lines inside the right edge.
void BuildBoxText(CSymbol* symbol, int row, float width, CString text, bool rightEnd, int lines);

CSymbol* BuildElementSymbol(short typeId, CString name, int connectorType);
CSymbol* BuildElementSymbolEx(short typeId, CString name, int connectorType);
CSymbol* BuildConvertSymbol(short typeId, int inputType, int outputType, CString name);
// As BuildConvertSymbol, storing the symbol in SymbolTable at the type id.
void RegisterConvertSymbol(short typeId, int inputType, int outputType, CString name);
CSymbol* BuildEditSymbol(short typeId, CString name, int inputType, int outputType);
CSymbol* BuildOperatorSymbol(short typeId, const CQFloat* discColour, const CQFloat* markColour, CString op,
                             int inputType, int outputType);
CSymbol* BuildOperatorSymbolEx(short typeId, const CQFloat* fillColour, const CQFloat* textColour,
                               CString text, int inputType, int outputType);
