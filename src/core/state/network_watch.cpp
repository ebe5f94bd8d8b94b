#include "state/network_watch.h"

#include <QNetworkInformation>

#include <memory>

namespace vantrell {

void watchNetworkReachability(QObject* context, std::function<void()> onReachable) {
  using Reachability = QNetworkInformation::Reachability;
  if (!QNetworkInformation::instance() &&
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return;
  }
  QNetworkInformation* info = QNetworkInformation::instance();
  if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) return;
  // Only a step up counts: a service on the local network is reachable
  // without the internet, and a drop needs no action.
  auto last = std::make_shared<Reachability>(info->reachability());
  QObject::connect(info, &QNetworkInformation::reachabilityChanged, context,
                   [last, onReachable = std::move(onReachable)](Reachability now) {
                     const bool back = now > *last && now >= Reachability::Local;
                     *last = now;
                     if (back) onReachable();
                   });
}

}  // namespace vantrell
