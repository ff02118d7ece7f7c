// The text module over arbitrary bytes: the fold key, comparison, casing, cuts
// and UTF-16 must agree with one another and stay inside their input. The first
// byte picks where the input splits into two texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarvel::host;
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  // Exact-size copies, so that any read past a text is caught.
  const std::string a(reinterpret_cast<const char*>(data + 1), split > 0 ? split - 1 : 0);
  const std::string b(reinterpret_cast<const char*>(data + 1 + a.size()), size - 1 - a.size());

  Check(Sign(CompareNoCase(a, b)) == Sign(FoldKey(a).compare(FoldKey(b))));
  Check(EqualNoCase(a, b) == (FoldKey(a) == FoldKey(b)));
  Check(StartsWithNoCase(a + b, a));
  // (Casing need not keep the fold: "İ" lower-cases to "i", which folds to "I".)
  Check(CharCount(UpperCase(a)) == CharCount(a) && CharCount(LowerCase(a)) == CharCount(a));
  Check(MatchesWildcards("*", a) && MatchesWildcards(a.find_first_of("*?") == std::string::npos ? a : "*", a));
  const size_t limit = data[0] % 8;
  const size_t cut = WholeCharsWithin(a, limit);
  Check(cut <= limit && cut <= a.size() && CharsPrefixBytes(a, CharCount(a.substr(0, cut))) == cut);
  std::vector<char> slot(a.begin(), a.end());
  if (!slot.empty()) Check(SlotTextLength(slot.data(), slot.size()) < slot.size());
  const std::vector<WCHAR> units = ToUtf16(a);
  const std::string back = FromUtf16(units.data(), units.size());
  Check(ToUtf16(back) == units && CharCount(back) == CharCount(a));
  return 0;
}
