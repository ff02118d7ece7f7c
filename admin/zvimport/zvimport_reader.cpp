/*
 * Reads quota definitions character by character and turns each into the fields of a quota record.
 * The stream is read only in Get, so CR LF folding, line counting and error capture hold for the
 * header, the values and the rest of the line alike. SkipHeaderLine has to run before the first
 * Next, or the header is read as a definition. ApplyImportLine does not call QuotaSizeAccepted
 * itself, so the caller asks first. Level values reach the record through an ImportCarry that the
 * caller keeps between lines.
 */
#include "admin/zvimport/zvimport_reader.h"

#include <cerrno>
#include <cstring>

#include "admin/decimal_text.h"
#include "platform/text/text.h"

namespace zarvel::admin {

// Characters given back come first and skip the CR test, having passed it once. A CR without a LF
// after it is returned as data, and the character read to find that out goes back to the stream.
int ImportReader::Get() {
  int c;
  if (!pending_.empty()) {
    c = static_cast<unsigned char>(pending_.back());
    pending_.pop_back();
  } else {
    c = std::getc(in_);
    if (c == '\r') {
      int next = std::getc(in_);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, in_);
      }
    }
    // The first failure is kept. EIO stands in for an errno of 0, because a zero read_error_ means
    // no failure.
    if (read_error_ == 0 && std::ferror(in_)) read_error_ = errno != 0 ? errno : EIO;
  }
  if (c == '\n') ++line_;
  return c;
}

// The character given back last is read first. Giving back a LF takes its line count back too,
// since Get will count it again.
void ImportReader::Unget(int c) {
  if (c == EOF) return;
  if (c == '\n') --line_;
  pending_.push_back(static_cast<char>(c));
}

void ImportReader::SkipRestOfLine() {
  for (int c = Get(); c != EOF && c != '\n'; c = Get()) {
  }
}

void ImportReader::SkipHeaderLine() { SkipRestOfLine(); }

// The delimiter is tested before the limit, so with a limit of 127 a value of 127 characters
// passes and the 128th fails. That character is given back because it may be the LF at which
// SkipRestOfLine must stop; swallowing it would lose the next line as well.
bool ImportReader::ReadValue(size_t limit, std::string* value) {
  value->clear();
  for (int c = Get(); c != EOF && c != static_cast<unsigned char>(delimiter_); c = Get()) {
    if (value->size() == limit) {
      Unget(c);
      return false;
    }
    value->push_back(static_cast<char>(c));
  }
  return true;
}

bool ImportReader::ReadRestOfLine(size_t limit, std::string* rest) {
  rest->clear();
  for (int c = Get(); c != EOF && c != '\n'; c = Get()) {
    if (rest->size() == limit) {
      Unget(c);
      return false;
    }
    rest->push_back(static_cast<char>(c));
  }
  return true;
}

ImportReader::Result ImportReader::Next(ImportLine* line) {
  // Blank lines (nothing but spaces and tabs) are skipped; the blanks that open
  // any other line are given back, to be read as its values are.
  std::string blanks;
  int c = Get();
  while (c == ' ' || c == '\t' || c == '\n') {
    if (c == '\n') {
      blanks.clear();
    } else {
      blanks.push_back(static_cast<char>(c));
    }
    c = Get();
  }
  if (c == EOF) return Result::kEnd;
  Unget(c);
  // Given back in reverse, so that the first blank of the line is the next one read.
  for (auto b = blanks.rbegin(); b != blanks.rend(); ++b) Unget(static_cast<unsigned char>(*b));
  definition_line_ = line_;

  for (size_t i = 0; i < kImportValueCount; ++i) {
    if (!ReadValue(kValueLimits[i], &line->values[i])) {
      too_long_value_ = i + 1;
      SkipRestOfLine();
      return Result::kTooLong;
    }
    // With TAB as the delimiter, a line that opens with a TAB also ends here: the TAB was given
    // back above and closes an empty value 1.
    if (i == 0 && line->values[0].empty()) return Result::kEnd;
  }
  if (!ReadRestOfLine(kRestLimit, &line->rest)) {
    too_long_value_ = kImportValueCount + 1;
    SkipRestOfLine();
    return Result::kTooLong;
  }
  return Result::kDefinition;
}

std::string WithoutDoubleQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out.push_back(c);
  return out;
}

int ScanLevelValues(const std::string& rest, char delimiter, ImportCarry* carry) {
  size_t pos = 0;
  int converted = 0;
  // Matches the delimiter between two values as a scan format would.
  auto separator = [&]() {
    // A blank delimiter matches even where no white space stands; the number scan that follows
    // then decides.
    if (IsScanSpace(delimiter)) {
      while (pos < rest.size() && IsScanSpace(rest[pos])) ++pos;
      return true;
    }
    if (pos < rest.size() && rest[pos] == delimiter) {
      ++pos;
      return true;
    }
    return false;
  };
  for (size_t level = 0; level < kLevelCount; ++level) {
    LevelValues& v = carry->levels[level];
    int32_t* integers[] = {&v.action, &v.user_notify, &v.admin_notify};
    // The first group needs no separator, as reading value 15 already consumed the delimiter
    // before it.
    if (level > 0 && !separator()) return converted;
    if (!ScanInt32At(rest, &pos, &v.enabled)) return converted;
    ++converted;
    if (!separator() || !ScanDoubleAt(rest, &pos, &v.threshold)) return converted;
    ++converted;
    for (int32_t* target : integers) {
      if (!separator() || !ScanInt32At(rest, &pos, target)) return converted;
      ++converted;
    }
  }
  return converted;
}

namespace {

// Cuts twice, first to KEEP characters, then to the bytes that fit with the NUL. FIELD must have
// room for ZV_LONG_TEXT_SIZE bytes.
void CopyText(const std::string& text, size_t keep, char* field) {
  size_t n = host::CharsPrefixBytes(text, keep);
  n = host::WholeCharsWithin(std::string_view(text).substr(0, n), ZV_LONG_TEXT_SIZE - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

uint32_t OneOrZero(int32_t value) { return value == 1 ? 1 : 0; }

}  // namespace

bool QuotaSizeAccepted(const ImportLine& line) {
  const std::string& text = line.values[kQuotaSize - 1];
  size_t end = 0;
  int64_t quota = 0;
  return !ScanInt64At(text, &end, &quota) || end == text.size();
}

void ApplyImportLine(const ImportLine& line, char delimiter, ImportCarry* carry,
                     QuotaRecord* record) {
  auto value = [&](ImportValue v) -> const std::string& { return line.values[v - 1]; };
  int64_t quota = 0;
  if (ScanInt64(value(kQuotaSize), &quota)) record->Quota = static_cast<uint64_t>(quota);
  // Unlike the quota, these values are overwritten on every line: "x" here gives 0, not the
  // previous setting.
  record->IncludeSubs = OneOrZero(DecimalInt(value(kIncludeSubs)));
  record->AccessMode = static_cast<uint32_t>(DecimalInt(value(kAccessMode)));
  record->PollInterval = static_cast<uint32_t>(DecimalInt(value(kPollInterval)));
  record->Enabled = OneOrZero(DecimalInt(value(kEnabled)));
  record->ObjectType = static_cast<uint32_t>(DecimalInt(value(kObjectType)));
  CopyText(value(kUserPopup), kUserPopupKept, record->UserMachine);
  CopyText(value(kAdminPopup), std::string::npos, record->AdminMachine);
  // Quotes go before the text is cut to the field, so they take up no room in it.
  CopyText(WithoutDoubleQuotes(value(kUserMail)), std::string::npos, record->UserMailAddress);
  CopyText(WithoutDoubleQuotes(value(kAdminMail)), std::string::npos, record->AdminMailAddress);
  CopyText(value(kUserProgram), std::string::npos, record->UserExecName);
  CopyText(value(kAdminProgram), std::string::npos, record->AdminExecName);
  CopyText(value(kUserParams), std::string::npos, record->UserExecParams);
  CopyText(value(kAdminParams), std::string::npos, record->AdminExecParams);

  // The count is not needed: values that were not converted are copied below from what the carry
  // still holds.
  ScanLevelValues(line.rest, delimiter, carry);
  for (size_t i = 0; i < kLevelCount; ++i) {
    const LevelValues& v = carry->levels[i];
    ZVLevel& level = record->Level[i];
    level.Enabled = OneOrZero(v.enabled);
    level.Threshold = v.threshold;
    level.Action = static_cast<uint32_t>(v.action);
    level.UserNotify = static_cast<uint32_t>(v.user_notify);
    level.AdminNotify = static_cast<uint32_t>(v.admin_notify);
  }
  record->Status = 0;
  record->Editor[0] = '\0';
}

}  // namespace zarvel::admin
