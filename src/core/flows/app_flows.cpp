#include "flows/app_flows.h"

#include "flows/decryption_access.h"
#include "flows/device_list.h"
#include "flows/new_job_flow.h"
#include "flows/sign_in_flow.h"

namespace vantrell {

AppFlows::AppFlows(AppState& state)
    : _signIn(std::make_unique<SignInFlow>(state)),
      _devices(std::make_unique<DeviceList>(state)),
      _newJob(std::make_unique<NewJobFlow>(state)),
      _decryptionAccess(std::make_unique<DecryptionAccess>(state)) {}

AppFlows::~AppFlows() = default;

}  // namespace vantrell
