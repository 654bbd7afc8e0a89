/*
 * Converts between connector codes, list positions and names. Poly fills two neighbouring
 * positions, one for the input glyph and one for the output glyph, so codes above it sit one
 * position further on.
 */
#include "model/connector_types.h"

const char* const ConnectorTypeNames[] = {
    "",          "String", "Float",        "Int",           "Midi",        "Poly",         "Poly",
    "Mono",      "View",   "Area",         "Trigger",       "Graph",       "Code",         "Mouse",
    "Colour",    "Pen",    "Boolean",      "Bitmap",        "Font",        "StringFormat", "Pointer",
    "Template",  "Bus",    "Frame",        "FloatArray",    "IntArray",    "PolyBoolean",  "PolyInt",
    "Preset",    "Mono4",  "PointArray",   "Rule",          "MonoBoolean", "BitmapArray",  "StringArray",
    "MonoInt",   "Mem",    "MemArray",     "MemStereo",     "MemMono",     "Stream",       "DataBase",
    "RecordSet", "Voices", "ColourMatrix", "StreamBoolean",
};
const int ConnectorTypeNamesCount = int(sizeof(ConnectorTypeNames) / sizeof(ConnectorTypeNames[0]));
// Stops the build when a name is added or dropped without a matching change here; inserting one
// also shifts the codes behind it.
static_assert(sizeof(ConnectorTypeNames) / sizeof(ConnectorTypeNames[0]) == 46);

CString GetConnectorTypeName(int listPos) {
    if (listPos < 0 || listPos >= ConnectorTypeNamesCount)
        return CString();
    return CString(ConnectorTypeNames[listPos]);
}

// The search runs upwards, so Poly gives 5 and not 6.
int FindConnectorTypeName(const CString& name) {
    for (int i = 0; i < ConnectorTypeNamesCount; ++i)
        if (name == ConnectorTypeNames[i])
            return i;
    return 0;
}

// Mono, code 6, goes to position 7 and back to 6. Codes 45 to 48 land past the table and get the
// empty name.
int ConnectorTypeToListPos(int code) {
    return code <= ctPoly ? code : code + 1;
}

int ListPosToConnectorType(int listPos) {
    return listPos <= ctPoly ? listPos : listPos - 1;
}

int InputGlyphIndex(int code) {
    return ConnectorTypeToListPos(code);
}

int OutputGlyphIndex(int code) {
    return code == ctPoly ? 6 : ConnectorTypeToListPos(code);
}

// Codes 45 to 48 take the default and return false.
bool IsStreamConnectorType(int code) {
    switch (code) {
    case ctPoly:
    case ctMono:
    case ctPolyBoolean:
    case ctPolyInt:
    case ctMono4:
    case ctMonoBoolean:
    case ctStream:
    case ctStreamBoolean:
        return true;
    default:
        return false;
    }
}
