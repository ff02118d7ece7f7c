// The text forms shared by the data-type kinds: integer, real, boolean, text and
// raw. Each routine works on caller buffers only and allocates nothing.
//
// Rendering routines return the length + 1 of the text written, or, with a null
// OUT, the length + 1 needed; -40301 when the text and its terminator do not fit
// OUTLEN (nothing written). Parsing routines read TEXT through a TextReader and
// never look at a character at or past its limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class DBDisplayAttr;

namespace zarvel::text {

// A text bounded by its terminator and by textLen - 1 characters (textLen 0:
// the terminator alone bounds it). At(i) is the NUL at and past the end.
class TextReader {
 public:
  TextReader(const char* text, uint32_t textLen)
      : text_(text), limit_(textLen == 0 ? SIZE_MAX : textLen - 1u) {}
  char At(size_t i) const { return i < limit_ ? text_[i] : '\0'; }
  // True when index I holds a character of the text or its terminator, as
  // opposed to lying past the textLen bound.
  bool Readable(size_t i) const { return i < limit_; }
  // The length of the text: up to the terminator or the bound.
  size_t Length() const { return limit_ == SIZE_MAX ? std::strlen(text_) : strnlen(text_, limit_); }
  const char* Data() const { return text_; }
  // Characters at or past this index are never read (SIZE_MAX: none but the
  // terminator bound the text).
  size_t Limit() const { return limit_; }
  // The text from index OFFSET on (OFFSET within the text).
  TextReader From(size_t offset) const {
    TextReader rest(*this);
    rest.text_ += offset;
    if (rest.limit_ != SIZE_MAX) rest.limit_ -= offset;
    return rest;
  }

 private:
  const char* text_;
  size_t limit_;
};

// The common ending of every renderer: TEXT of LENGTH characters into OUT.
int32_t EmitText(const char* text, size_t length, char* out, uint32_t outLen);

// Integer text form of NUMBER (the kinds widen their values to 64 bits first).
int32_t FormatInteger(int64_t number, const DBDisplayAttr& attrs, char* out, uint32_t outLen);
// Integer parse. Returns false when the text does not start with a number (after
// spaces, a sign or a digit); then VALUE is 0. Otherwise VALUE holds the number
// (wrapping in 64 bits) and CONSUMED the index after the digit run.
bool ParseInteger(const TextReader& text, const DBDisplayAttr& attrs, uint64_t* value,
                  uint32_t* consumed);

// Real text form of V.
int32_t FormatReal(double v, const DBDisplayAttr& attrs, char* out, uint32_t outLen);
// Real parse; never fails. CONSUMED counts the characters read, including the
// one that ended the number.
double ParseReal(const TextReader& text, const DBDisplayAttr& attrs, uint32_t* consumed);

// Boolean text form: by boolStyle. With a null OUT an empty text measures 0.
int32_t FormatBool(int32_t value, const DBDisplayAttr& attrs, char* out, uint32_t outLen);
// Boolean parse: returns 0 or 1 and sets CONSUMED.
int32_t ParseBool(const TextReader& text, const DBDisplayAttr& attrs, uint32_t* consumed);

// The powers of ten used for scaling: 10^E as the nearest double where a table
// holds it (|E| <= 22), a computed power otherwise.
double PowerOfTen(int e);

}  // namespace zarvel::text
