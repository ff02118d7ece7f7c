// For tests that make the store fail on purpose: a store that forwards every
// call to a real one. A test derives from it and overrides the calls it makes
// fail, then puts it in front with InstallStoreForTesting (platform/store/store.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/store/store.h"

namespace zarvel::test {

// Hands each call with its arguments unchanged to real_ and returns the answer as it came, so
// keys, counters and transactions live in the real store alone. A derived test fails a call by
// returning an error from its override without reaching real_, and lets a call through by calling
// the base method. The methods here never call one another, so an override changes just its own
// entry point: with SetValue failing, WritePathValue, which also takes a value to write, still
// reaches the real store.
class ForwardingStore : public host::Store {
 public:
  using KeyId = host::KeyId;
  // REAL must not be null, since each method dereferences it unchecked. The shared pointer keeps
  // the real store alive for as long as this object.
  explicit ForwardingStore(std::shared_ptr<host::Store> real) : real_(std::move(real)) {}

  const std::string& path() const override { return real_->path(); }
  bool read_only() const override { return real_->read_only(); }
  DWORD FindMachine(std::string_view n, host::MachineRoots* r) override {
    return real_->FindMachine(n, r);
  }
  DWORD ListMachines(std::vector<host::MachineInfo>* m) override { return real_->ListMachines(m); }
  DWORD AddMachine(std::string_view n, std::string_view d) override {
    return real_->AddMachine(n, d);
  }
  DWORD RemoveMachine(std::string_view n) override { return real_->RemoveMachine(n); }
  DWORD SetMachineOnline(std::string_view n, bool o) override {
    return real_->SetMachineOnline(n, o);
  }
  // The out pointers go on as they are, including a null CREATED, which MachineStoreTest::Make
  // passes.
  DWORD OpenPath(KeyId base, const std::vector<std::string_view>& c, bool create, KeyId* key,
                 bool* created) override {
    return real_->OpenPath(base, c, create, key, created);
  }
  DWORD KeyExists(KeyId k) override { return real_->KeyExists(k); }
  DWORD QueryKeyInfo(KeyId k, host::KeyInfo* i) override { return real_->QueryKeyInfo(k, i); }
  DWORD ListSubkeys(KeyId k, std::vector<std::string>* n) override {
    return real_->ListSubkeys(k, n);
  }
  DWORD ListSubkeysPage(KeyId k, std::string_view a, uint64_t s, size_t l,
                        std::vector<std::string>* n, uint64_t* g) override {
    return real_->ListSubkeysPage(k, a, s, l, n, g);
  }
  DWORD ListValues(KeyId k, std::vector<host::StoredValue>* v) override {
    return real_->ListValues(k, v);
  }
  DWORD DeleteSubkey(KeyId p, std::string_view n) override { return real_->DeleteSubkey(p, n); }
  DWORD DeleteTree(KeyId k) override { return real_->DeleteTree(k); }
  DWORD GetValue(KeyId k, std::string_view n, DWORD* t, std::string* d) override {
    return real_->GetValue(k, n, t, d);
  }
  DWORD SetValue(KeyId k, std::string_view n, DWORD t, std::string_view d) override {
    return real_->SetValue(k, n, t, d);
  }
  DWORD DeleteValue(KeyId k, std::string_view n) override { return real_->DeleteValue(k, n); }
  // One call on the real store, not OpenPath followed by GetValue on this object. A test that
  // wants reads by path to fail has to override this too.
  DWORD ReadPathValue(KeyId b, const std::vector<std::string_view>& c, std::string_view n,
                      KeyId* k, DWORD* t, std::string* d) override {
    return real_->ReadPathValue(b, c, n, k, t, d);
  }
  DWORD WritePathValue(KeyId b, const std::vector<std::string_view>& c, bool create,
                       std::string_view n, DWORD t, std::string_view d, KeyId* k,
                       bool* created) override {
    return real_->WritePathValue(b, c, create, n, t, d, k, created);
  }
  // The batch goes on whole, so overrides of GetValue or ReadPathValue do not see its single
  // requests.
  DWORD ReadValues(const std::vector<host::ValueRequest>& r,
                   std::vector<host::ValueResult>* v) override {
    return real_->ReadValues(r, v);
  }
  DWORD FindMachines(const std::vector<std::string>& n,
                     std::vector<host::MachineLookup>* f) override {
    return real_->FindMachines(n, f);
  }
  DWORD ReadSubkeys(const std::vector<host::SubkeysRequest>& r,
                    std::vector<host::SubkeysResult>* v) override {
    return real_->ReadSubkeys(r, v);
  }
  DWORD BeginTransaction() override { return real_->BeginTransaction(); }
  // An override that fails this without forwarding leaves the real store unaware of the end, after
  // BeginTransaction has already reached it. To fail a commit cleanly, it can forward false and
  // then return its error.
  DWORD EndTransaction(bool commit) override { return real_->EndTransaction(commit); }
  uint64_t ChangeCounter() override { return real_->ChangeCounter(); }
  // The wait happens inside the real store and blocks the calling thread there; S is compared with
  // that store's counter, so it should come from ChangeCounter of the same store.
  uint64_t WaitForChange(uint64_t s, uint32_t t) override { return real_->WaitForChange(s, t); }
  uint64_t LocalChanges() override { return real_->LocalChanges(); }
  host::StoreStatistics Statistics(bool every) override { return real_->Statistics(every); }
  DWORD CreateSubkeys(KeyId p, const std::vector<std::string>& n) override {
    return real_->CreateSubkeys(p, n);
  }
  DWORD AppendUsage(KeyId p, const std::vector<host::UsageRecord>& r) override {
    return real_->AppendUsage(p, r);
  }
  DWORD CompactUsage(KeyId p, const host::UsageCompaction& b) override {
    return real_->CompactUsage(p, b);
  }
  DWORD ReadUsage(KeyId p, const std::vector<std::string>& n, int64_t s,
                  std::vector<host::UsageSeries>* v) override {
    return real_->ReadUsage(p, n, s, v);
  }
  DWORD Signature(KeyId k, bool s, unsigned p, uint64_t* h) override {
    return real_->Signature(k, s, p, h);
  }
  DWORD SubkeyStamps(KeyId k, std::vector<host::SubkeyStamp>* s) override {
    return real_->SubkeyStamps(k, s);
  }
  DWORD RecordPeerProof(std::string_view m, std::string_view n, std::string_view b) override {
    return real_->RecordPeerProof(m, n, b);
  }
  // The answer is a bool without an error code, so an override can refuse the user but cannot
  // report why.
  bool LocalUserMayWrite(uint32_t uid, uint32_t gid) override {
    return real_->LocalUserMayWrite(uid, gid);
  }
  bool UserMayWrite(std::string_view user) override { return real_->UserMayWrite(user); }
  std::string RuntimeDirectory(uint32_t uid) const override {
    return real_->RuntimeDirectory(uid);
  }
  DWORD ConsumePeerProof(std::string_view m, std::string_view n, std::string_view b,
                         host::PeerProof* p) override {
    return real_->ConsumePeerProof(m, n, b, p);
  }

 protected:
  // Protected so that an override can reach the real store directly, for example to forward two
  // writes and fail the third.
  std::shared_ptr<host::Store> real_;
};

}  // namespace zarvel::test
