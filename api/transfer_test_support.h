// Fakes for the transfer tests: plain field texts and an in-memory server whose
// session functions have the contracts of the real ones.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/field_text_codec.h"
#include "api/quota_fields.h"
#include "api/transfer_operations.h"
#include "zvapi.h"

namespace zarvel::api::testing {

// Numbers in C locale form without grouping; texts as they are.
class PlainFieldTexts : public FieldTextCodec {
 public:
  int32_t ToText(const QuotaField& field, const QuotaRecord& record, char* out,
                 uint32_t out_len) const override {
    std::string text = Render(field, record);
    if (out == nullptr) return static_cast<int32_t>(text.size() + 1);
    if (text.size() + 1 > out_len) return -40301;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int32_t>(text.size() + 1);
  }
  void FromText(const QuotaField& field, const char* text, uint32_t length,
                QuotaRecord* record) const override {
    unsigned char* at = FieldAddress(record, field);
    switch (field.kind) {
      case kKindULargeInt: {
        uint64_t v = std::strtoull(text, nullptr, 10);
        std::memcpy(at, &v, 8);
        break;
      }
      case kKindDouble: {
        double v = std::strtod(text, nullptr);
        std::memcpy(at, &v, 8);
        break;
      }
      case kKindDWord:
      case kKindBool: {
        uint32_t v = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
        std::memcpy(at, &v, 4);
        break;
      }
      default:
        if (length < field.size) std::memcpy(at, text, length + 1);
        break;
    }
  }

 private:
  static std::string Render(const QuotaField& field, const QuotaRecord& record) {
    const unsigned char* at = FieldAddress(&record, field);
    char buffer[64];
    switch (field.kind) {
      case kKindULargeInt: {
        uint64_t v;
        std::memcpy(&v, at, 8);
        return std::to_string(v);
      }
      case kKindDouble: {
        double v;
        std::memcpy(&v, at, 8);
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return buffer;
      }
      case kKindDWord:
      case kKindBool: {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return std::to_string(v);
      }
      default:
        return std::string(reinterpret_cast<const char*>(at),
                           strnlen(reinterpret_cast<const char*>(at), field.size - 1));
    }
  }
};

// Definitions of one kind held in memory, in name order; the session handle is
// the server itself. Failures can be planted per name or per enumeration step.
struct FakeServer {
  std::map<std::string, QuotaRecord> definitions;
  std::set<std::string> failing_gets;
  std::set<std::string> failing_sets;
  int32_t count_error = 0;
  int fail_next_at = -1;  // the step of next (0 = first next) that fails
  int32_t next_error = -47018;

  // Enumeration state: the next position and the name delivered last.
  std::map<std::string, QuotaRecord>::iterator position;
  int next_calls = 0;
  std::string delivered;
  std::vector<std::string> sets;  // names set, in order

  ZVSession* session() { return reinterpret_cast<ZVSession*>(this); }
  static FakeServer* Of(ZVSession* s) { return reinterpret_cast<FakeServer*>(s); }

  void Put(const std::string& name, uint64_t quota) {
    QuotaRecord& r = definitions[name];
    std::memset(&r, 0, sizeof r);
    InitQuotaRecord(&r);
    r.Quota = quota;
  }

  static int32_t Count(ZVSession* s, uint32_t* count) {
    FakeServer* f = Of(s);
    *count = static_cast<uint32_t>(f->definitions.size());
    return f->count_error;
  }
  static int32_t Deliver(FakeServer* f, const char** name) {
    if (f->position == f->definitions.end()) return ZV_NO_MORE_QUOTAS;
    // The delivered pointer is overwritten by the next call, as the session's is.
    f->delivered = f->position->first;
    *name = f->delivered.c_str();
    ++f->position;
    return ZV_OK;
  }
  static int32_t First(ZVSession* s, const char** name) {
    FakeServer* f = Of(s);
    f->position = f->definitions.begin();
    f->next_calls = 0;
    return Deliver(f, name);
  }
  static int32_t Next(ZVSession* s, const char** name) {
    FakeServer* f = Of(s);
    if (f->next_calls++ == f->fail_next_at) return f->next_error;
    return Deliver(f, name);
  }
  static int32_t Get(ZVSession* s, const char* name, QuotaRecord* record) {
    FakeServer* f = Of(s);
    f->delivered.assign("overwritten by get");
    if (f->failing_gets.count(name) != 0) return -47201;
    auto it = f->definitions.find(name);
    if (it == f->definitions.end()) return 2;
    *record = it->second;
    return ZV_OK;
  }
  static int32_t Set(ZVSession* s, const char* name, const QuotaRecord* record) {
    FakeServer* f = Of(s);
    f->delivered.assign("overwritten by set");
    if (f->failing_sets.count(name) != 0) return 5;
    f->definitions[name] = *record;
    f->sets.push_back(name);
    return ZV_OK;
  }
};

inline const DefinitionKind kFakeQuotas = {"QuotaName", ZV_NO_MORE_QUOTAS, FakeServer::Count,
                                           FakeServer::First, FakeServer::Next, FakeServer::Get,
                                           FakeServer::Set};

}  // namespace zarvel::api::testing
