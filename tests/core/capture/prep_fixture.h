#pragma once

#include "../service/api_test_fixture.h"
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/run_task.h"
#include "support/sessiongen.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace vantrell::test {

// AppState signed in as the seeded collector "demo" against the suite's
// reference service, with generated session folders in a temporary directory.
// The service's seed: VS24A0137 stereo (bound to demo, sends its required
// roles), VQ24B0042 quad (bound), VS24T0300 stereo with a template (bound),
// VS24A0555 (bound to another collector), VS24A0999 (unbound).
class PrepServiceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_TRUE(_tmp.isValid());
    state = harness.make(service().baseUrl());
    ASSERT_EQ(runTask(state->login(QStringLiteral("demo"), QStringLiteral("demo1234"))), std::nullopt);
    ASSERT_TRUE(access(*state).api);
  }

  // A generated session folder; each call writes into its own directory.
  QString session(const QStringList& options = {}) {
    const QString dir = _tmp.path() + QStringLiteral("/s") + QString::number(++_sessions);
    return makePlainSession(dir, options);
  }
  QString scratch(const QString& name) const { return _tmp.path() + QLatin1Char('/') + name; }

  DevicePreview preview(const QString& folder, std::optional<QString> typed = std::nullopt) {
    return runTask(state->previewFolder(folder, std::move(typed)));
  }

  AppHarness harness;
  std::unique_ptr<AppState> state;

 private:
  QTemporaryDir _tmp;
  int _sessions = 0;
};

}  // namespace vantrell::test
