#pragma once

#include <memory>

namespace vantrell {

class AppState;
class DecryptionAccess;
class DeviceList;
class NewJobFlow;
class SignInFlow;

// The flows a front-end draws, made beside the one AppState so that they
// outlive any window: a window that goes away leaves nothing of theirs half
// done, and the next one shows them as they are.
class AppFlows {
 public:
  explicit AppFlows(AppState& state);
  ~AppFlows();
  AppFlows(const AppFlows&) = delete;
  AppFlows& operator=(const AppFlows&) = delete;

  SignInFlow& signIn() const { return *_signIn; }
  DeviceList& devices() const { return *_devices; }
  NewJobFlow& newJob() const { return *_newJob; }
  DecryptionAccess& decryptionAccess() const { return *_decryptionAccess; }

 private:
  std::unique_ptr<SignInFlow> _signIn;
  std::unique_ptr<DeviceList> _devices;
  std::unique_ptr<NewJobFlow> _newJob;
  std::unique_ptr<DecryptionAccess> _decryptionAccess;
};

}  // namespace vantrell
