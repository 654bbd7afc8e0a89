/*
 * Stateless conversions between numbers, text and arrays. Text is first tested for a true word and
 * only then parsed as a number.
 */
#include "model/value_convert.h"

#include <cstdlib>

#include "model/float_buffer.h"
#include "platform/base/crt.h"

namespace valueconv {

bool IsTrueWord(const CString& text) {
    CString upper = text;
    upper.MakeUpper();
    return upper == "TRUE" || upper == "YES" || upper == "T" || upper == "Y" || upper == "ON";
}

int SaturateToInt(double value) {
    // NaN alone differs from itself; it must be caught first, because both range tests below are
    // false for it.
    if (value != value)
        return 0;
    if (value <= -2147483648.0)
        return int(-2147483647 - 1);
    if (value >= 2147483647.0)
        return 2147483647;
    return int(value);
}

// Absorbs small float errors: 2.999995 gives 3 instead of 2, and -2.999995 gives -3.
int FloatToInt(float value) {
    return SaturateToInt(value < 0.0f ? double(value) - 0.00001 : double(value) + 0.00001);
}

CString FloatToText(float value, bool exact) {
    CString text;
    text.Format(exact ? "%.8g" : "%g", double(value));
    return text;
}

// "yes" gives 1, while text without a leading number gives 0.
float TextToFloat(const CString& text) {
    return IsTrueWord(text) ? 1.0f : float(std::atof(text.GetString()));
}

int TextToInt(const CString& text) {
    return IsTrueWord(text) ? 1 : SaturatingAtoi(text.GetString());
}

// Numbers are not parsed here: "1" is false, although TextToInt makes it 1.
bool TextToBoolean(const CString& text) {
    return IsTrueWord(text);
}

CString FloatsToText(const std::vector<float>* values) {
    CString text;
    if (values)
        for (float v : *values)
            text.AppendFormat("%f\r\n", double(v));
    return text;
}

CString IntsToText(const std::vector<int>* values) {
    CString text;
    if (values)
        for (int v : *values)
            text.AppendFormat("%d\r\n", v);
    return text;
}

CString StringsToText(const std::vector<CString>* values) {
    CString text;
    if (values)
        for (const CString& v : *values)
            text.AppendFormat("%s\r\n", v.GetString());
    return text;
}

CString GraphToText(const CFloatBuffer* graph) {
    CString text;
    // A buffer without data gives empty text, whatever its count says.
    if (graph && graph->m_data)
        for (int i = 0; i < graph->m_count; ++i)
            text.AppendFormat("%f\r\n", double(graph->m_data[i]));
    return text;
}

} // namespace valueconv
