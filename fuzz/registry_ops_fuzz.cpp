// The host registry against a model: each input is a program of key and value
// operations on one key of a scratch store; every result (error number, data,
// enumeration order and case) must be what a case-insensitive tree predicts.
//
// Input: a sequence of operations, each one byte OP then its operands:
//   OP % 6: 0 create PATH, 1 delete PATH, 2 set PATH VALUE DATA,
//           3 query PATH VALUE, 4 enumerate PATH, 5 delete value PATH VALUE
// PATH is one byte (1-3 levels) and one byte per level naming a key; VALUE one
// byte; DATA one length byte and that many bytes. Names are drawn from a few
// letters that differ only in case, so that case folding is exercised.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace {

using zarvel::host::FoldKey;

struct Node {
  std::string name;
  std::map<std::string, Node> children;                             // by folded name
  std::map<std::string, std::pair<std::string, std::string>> values;  // fold -> name, data
};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Name() {
    // ASCII, Windows-1252 é/É, and the bytes of UTF-8 ë/Ë (C3 AB, C3 8B), which
    // pair into one character only when they meet in that order.
    static const char kLetters[] = {'a', 'A', 'b', 'B', '\xe9', '\xc9', '_', '\xc3', '\xab', '\x8b'};
    constexpr size_t kCount = sizeof kLetters;
    uint8_t b = Byte();
    std::string name(1 + b % 3, ' ');
    for (size_t i = 0; i < name.size(); ++i) name[i] = kLetters[(b / 3 + i * 5 + Byte()) % kCount];
    return name;
  }
  std::vector<std::string> Path() {
    std::vector<std::string> path(1 + Byte() % 3);
    for (std::string& level : path) level = Name();
    return path;
  }
  std::string Data() {
    std::string d(Byte() % 16, '\0');
    for (char& c : d) c = static_cast<char>(Byte());
    return d;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::string Join(const std::vector<std::string>& path) {
  std::string s;
  for (const std::string& level : path) s += (s.empty() ? "" : "\\") + level;
  return s;
}

// The model's node of PATH, or null.
Node* Find(Node& root, const std::vector<std::string>& path) {
  Node* n = &root;
  for (const std::string& level : path) {
    auto it = n->children.find(FoldKey(level));
    if (it == n->children.end()) return nullptr;
    n = &it->second;
  }
  return n;
}

constexpr long kNotFound = ERROR_FILE_NOT_FOUND;
constexpr long kDenied = ERROR_ACCESS_DENIED;
constexpr long kNoMoreItems = ERROR_NO_MORE_ITEMS;
constexpr long kCreated = REG_CREATED_NEW_KEY;
constexpr long kOpened = REG_OPENED_EXISTING_KEY;

[[noreturn]] void Mismatch(const char* what, long got, long expected) {
  std::fprintf(stderr, "registry_ops_fuzz: %s: got %ld, expected %ld\n", what, got, expected);
  std::abort();
}

void Expect(const char* what, long got, long expected) {
  if (got != expected) Mismatch(what, got, expected);
}

HKEY Base() {
  static zarvel::host::TempStore store;  // for the whole run, removed at its end
  (void)store;
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Fuzz");  // fails while it has subkeys: then the tree goes
  zarvel::host::DeleteKeyTree(HKEY_LOCAL_MACHINE, "Fuzz");
  HKEY base = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &base,
                  nullptr);
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HKEY base = Base();
  Node model;
  Input in(data, size);
  for (int steps = 0; !in.done() && steps < 64; ++steps) {
    uint8_t op = in.Byte() % 6;
    std::vector<std::string> path = in.Path();
    std::string joined = Join(path);
    Node* node = Find(model, path);
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExA(base, joined.c_str(), 0, KEY_ALL_ACCESS, &key);
    Expect("open", opened, node ? 0 : kNotFound);
    if (op == 0) {
      HKEY made = nullptr;
      DWORD disposition = 0;
      Expect("create", RegCreateKeyExA(base, joined.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                       nullptr, &made, &disposition),
             0);
      Expect("disposition", disposition, node ? kOpened : kCreated);
      RegCloseKey(made);
      Node* n = &model;
      for (const std::string& level : path) {
        Node& child = n->children[FoldKey(level)];
        if (child.name.empty()) child.name = level;
        n = &child;
      }
    } else if (op == 1) {
      long expected = !node ? kNotFound : !node->children.empty() ? kDenied : 0;
      Expect("delete key", RegDeleteKeyA(base, joined.c_str()), expected);
      if (expected == 0) {
        std::vector<std::string> parent(path.begin(), path.end() - 1);
        Find(model, parent)->children.erase(FoldKey(path.back()));
      }
    } else if (node != nullptr) {
      std::string value = in.Name();
      std::string fold = FoldKey(value);
      auto it = node->values.find(fold);
      if (op == 2) {
        std::string bytes = in.Data();
        Expect("set", RegSetValueExA(key, value.c_str(), 0, REG_BINARY,
                                     reinterpret_cast<const BYTE*>(bytes.data()),
                                     static_cast<DWORD>(bytes.size())),
               0);
        if (it == node->values.end())
          node->values[fold] = {value, bytes};
        else
          it->second.second = bytes;
      } else if (op == 3) {
        char buffer[16];
        DWORD length = sizeof buffer, type = 0;
        LONG e = RegQueryValueExA(key, value.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer), &length);
        Expect("query", e, it == node->values.end() ? kNotFound : 0);
        if (e == 0 && std::string(buffer, length) != it->second.second)
          Mismatch("query data", static_cast<long>(length), static_cast<long>(it->second.second.size()));
      } else if (op == 4) {
        size_t i = 0;
        for (const auto& [fold_name, child] : node->children) {
          char name[8];
          DWORD length = sizeof name;
          Expect("enum", RegEnumKeyExA(key, static_cast<DWORD>(i++), name, &length, nullptr,
                                       nullptr, nullptr, nullptr),
                 0);
          if (std::string(name, length) != child.name) Mismatch("enum name", static_cast<long>(i), 0);
        }
        char name[8];
        Expect("enum end", RegEnumKeyA(key, static_cast<DWORD>(i), name, sizeof name),
               kNoMoreItems);
        i = 0;
        for (const auto& [fold_value, entry] : node->values) {
          char value_name[8];
          DWORD length = sizeof value_name;
          Expect("enum value", RegEnumValueA(key, static_cast<DWORD>(i++), value_name, &length,
                                             nullptr, nullptr, nullptr, nullptr),
                 0);
          if (std::string(value_name, length) != entry.first)
            Mismatch("enum value name", static_cast<long>(i), 0);
        }
      } else {
        Expect("delete value", RegDeleteValueA(key, value.c_str()),
               it == node->values.end() ? kNotFound : 0);
        if (it != node->values.end()) node->values.erase(it);
      }
    }
    if (key) RegCloseKey(key);
  }
  RegCloseKey(base);
  return 0;
}
