#pragma once

#include <functional>

class QObject;

namespace vantrell {

// Calls `onReachable` whenever the system reports that the network became
// reachable again (QNetworkInformation), for as long as `context` lives. Does
// nothing where no reachability backend loads (no NetworkManager, no plug-in).
void watchNetworkReachability(QObject* context, std::function<void()> onReachable);

}  // namespace vantrell
