// Connector type codes, their names and their list positions (which are also glyph indices).
#pragma once
#include "platform/base/cstring.h"

// Codes 1..44 have names; 45..48 are the unnamed double-precision stream codes.
enum ConnectorType : int {
    ctNone = 0,
    ctString = 1,
    ctFloat = 2,
    ctInt = 3,
    ctMidi = 4,
    ctPoly = 5,
    ctMono = 6,
    ctView = 7,
    ctArea = 8,
    ctTrigger = 9,
    ctGraph = 10,
    ctCode = 11,
    ctMouse = 12,
    ctColour = 13,
    ctPen = 14,
    ctBoolean = 15,
    ctBitmap = 16,
    ctFont = 17,
    ctStringFormat = 18,
    ctPointer = 19,
    ctTemplate = 20,
    ctBus = 21,
    ctFrame = 22,
    ctFloatArray = 23,
    ctIntArray = 24,
    ctPolyBoolean = 25,
    ctPolyInt = 26,
    ctPreset = 27,
    ctMono4 = 28,
    ctPointArray = 29,
    ctRule = 30,
    ctMonoBoolean = 31,
    ctBitmapArray = 32,
    ctStringArray = 33,
    ctMonoInt = 34,
    ctMem = 35,
    ctMemArray = 36,
    ctMemStereo = 37,
    ctMemMono = 38,
    ctStream = 39,
    ctDataBase = 40,
    ctRecordSet = 41,
    ctVoices = 42,
    ctColourMatrix = 43,
    ctStreamBoolean = 44,
    StreamDouble = 45,
    PolyDouble = 46,
    MonoDouble = 47,
    Mono4Double = 48,
};

inline constexpr int kMaxConnectorType = 48;

// The name table: position 0 empty, "Poly" at 5 and 6.
extern const char* const ConnectorTypeNames[];
extern const int ConnectorTypeNamesCount; // 46

// Name at a list position; the empty name outside the table.
CString GetConnectorTypeName(int listPos);
// First list position whose name equals the text exactly; 0 when none does.
int FindConnectorTypeName(const CString& name);
// Code -> list position: the code up to 5, the code plus 1 above.
int ConnectorTypeToListPos(int code);
// List position -> code: the position up to 5, the position minus 1 above (5 and 6 are Poly).
int ListPosToConnectorType(int listPos);
// Glyph index of an input or an output of a code (they differ only for Poly).
int InputGlyphIndex(int code);
int OutputGlyphIndex(int code);
// Codes whose connectors carry compile and stream messages: 5, 6, 25, 26, 28, 31, 39, 44.
bool IsStreamConnectorType(int code);
