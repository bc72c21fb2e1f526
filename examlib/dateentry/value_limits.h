// The value-range prompt: checks a numeric edit's text against the range carried by the edit.
#pragma once

class QLineEdit;

// The dynamic integer property that holds an edit's range, encoded minimum * 10000 + maximum:
// edit->setProperty(kTagProperty, 32) allows 0 to 32, 10052 allows 1 to 52, -10005 allows -1 to 5.
inline constexpr const char* kTagProperty = "tag";

// Decodes a range tag: the minimum is the tag divided by 10000 (rounded toward zero), the maximum
// the absolute value of the remainder. Tag 0 allows only 0.
void DecodeRange(int tag, int* minimum, int* maximum);

// True when the edit's text is an integer within the edit's range (no property reads as tag 0).
// Otherwise false, and the error box "This value must be between <min> and <max>." is shown, the
// focus goes to the edit when it can take it and its text is selected. With reportEmpty false an
// empty text or a lone "-" fails quietly: no box, focus and selection untouched. The edit is not
// owned and must be non-null.
bool ValidateEditRange(QLineEdit* edit, bool reportEmpty);
