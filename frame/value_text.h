// Fixed texts shared by the value-to-text conversions of EffectBase (value_text.cpp), and the
// whole-number display.
#pragma once

// Written for a number that does not fit its text.
constexpr char kHugeText[] = " Huge!  ";
// Written for a level of zero or below in decibels.
constexpr char kMinusInfinityText[] = "  -oo   ";

// A whole-number display: the magnitude of x rounded half away from zero, as decimal digits, the
// first 17 exact and the rest zeros (empty when that rounds to 0; "0" for x = 0; kHugeText for
// more than 23 digits, infinity and NaN). Writes at most 24 bytes, terminator included.
void wholeText(double x, char* text);
