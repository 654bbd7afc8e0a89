// Conversions of an output's value when it is pulled as another kind of value.
#pragma once
#include <vector>

#include "platform/base/cstring.h"

class CFloatBuffer;

namespace valueconv {

// "TRUE", "YES", "T", "Y" or "ON" in any case, exactly (no trimming).
bool IsTrueWord(const CString& text);
// Truncated toward zero; out of range saturates and NaN gives 0 (a plain cast is undefined).
int SaturateToInt(double value);
// Moved 0.00001 away from zero, then truncated toward zero.
int FloatToInt(float value);
// "%.8g" with exact floats, else "%g".
CString FloatToText(float value, bool exact);
float TextToFloat(const CString& text);
int TextToInt(const CString& text);
bool TextToBoolean(const CString& text);
// One line per element, each ended by "\r\n"; nothing for an empty or null array.
CString FloatsToText(const std::vector<float>* values);
CString IntsToText(const std::vector<int>* values);
CString StringsToText(const std::vector<CString>* values);
CString GraphToText(const CFloatBuffer* graph);

} // namespace valueconv
