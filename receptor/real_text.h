// Text of single reals as the record layer writes them in list form: the
// shortest fixed-notation text that reads back as the same value, exactly as
// std::to_chars(first, last, value, std::chars_format::fixed) gives it.
#pragma once

namespace receptor {

// Writes the text of `v` at `first` and returns its end; [first, last) must hold
// at least 64 bytes. Normal values from 2^-10 up to 2^24 (coordinates and
// heights) are written here in exact integer arithmetic, every other value by
// std::to_chars.
char* writeFixedReal(char* first, char* last, float v);

}  // namespace receptor
