// A driver that passes every operation on to another one. The binding owns (and destroys)
// the driver it binds: forwarding to a driver the test keeps leaves what happened readable
// after unbinding, and a subclass can watch single operations of a real driver it owns.
#pragma once

#include <memory>

#include "platform/CapiDriver.h"

namespace kalvo::test {

class ForwardingCapiDriver : public CapiDriver {
 public:
  explicit ForwardingCapiDriver(CapiDriver* to) : to_(to) {}
  explicit ForwardingCapiDriver(std::unique_ptr<CapiDriver> owned)
      : owned_(std::move(owned)), to_(owned_.get()) {}

  unsigned Installed() override { return to_->Installed(); }
  unsigned Register(unsigned a, unsigned b, unsigned c, unsigned d, unsigned* id) override {
    return to_->Register(a, b, c, d, id);
  }
  unsigned Release(unsigned id) override { return to_->Release(id); }
  unsigned PutMessage(unsigned id, const std::uint8_t* m) override {
    return to_->PutMessage(id, m);
  }
  unsigned GetMessage(unsigned id, std::uint8_t** m) override { return to_->GetMessage(id, m); }
  unsigned WaitForSignal(unsigned id) override { return to_->WaitForSignal(id); }
  void GetManufacturer(char* b) override { to_->GetManufacturer(b); }
  unsigned GetVersion(unsigned* a, unsigned* b, unsigned* c, unsigned* d) override {
    return to_->GetVersion(a, b, c, d);
  }
  void GetSerialNumber(char* b) override { to_->GetSerialNumber(b); }
  unsigned GetProfile(std::uint8_t* b, unsigned c) override { return to_->GetProfile(b, c); }

 private:
  std::unique_ptr<CapiDriver> owned_;
  CapiDriver* to_;
};

}  // namespace kalvo::test
