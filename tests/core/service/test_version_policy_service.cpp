/*
 * Tests fetching the minimum version from a running service and turning the answer into a policy.
 * Each test sets the service's minimum or plants a fault, then calls fetch, which needs neither a
 * client object nor a token.
 */
#include "api_test_fixture.h"
#include "support/run_task.h"
#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace vantrell::test {
namespace {

const QString kVersionPath = u"/api/auth/uploader-version"_s;

class VersionPolicyService : public ServiceTest {
 protected:
  UploaderVersionPolicy fetch() { return runTask(VantrellApi::uploaderVersion(service().baseUrl(), env())); }
};

TEST_F(VersionPolicyService, ReadsTheServiceMinimum) {
  service().setMinimumVersion(u"1.5.4"_s);
  EXPECT_TRUE(fetch().allows());
  // The suffix is kept in minimumVersion but ignored by the comparison, where 10 in second place
  // exceeds the app's 5.
  service().setMinimumVersion(u"1.10.0+12"_s);
  const UploaderVersionPolicy policy = fetch();
  EXPECT_EQ(policy.minimumVersion, u"1.10.0+12"_s);
  EXPECT_FALSE(policy.allows());
  // Takes the blocking minimum back out of the service; an exception from fetch above would skip
  // this.
  service().setMinimumVersion(u"1.0.0"_s);
}

TEST_F(VersionPolicyService, MalformedPoliciesAreFormatErrors) {
  struct Case {
    const char* body;
    QString message;
  };
  // A string that is no valid version gives the first message. A body that is not an object, lacks
  // the key or holds a number there gives the one ending in "policy".
  const Case cases[] = {
      {R"({"minimum_version":"1.5"})", u"Invalid uploader version"_s},
      {R"({"minimum_version":"01.5.4"})", u"Invalid uploader version"_s},
      {R"({"minimum_version":154})", u"Invalid uploader version policy"_s},
      {R"({"minimum":"1.5.4"})", u"Invalid uploader version policy"_s},
      {R"(["1.5.4"])", u"Invalid uploader version policy"_s},
      {R"("1.5.4")", u"Invalid uploader version policy"_s},
  };
  for (const Case& c : cases) {
    SetUp();
    // Status 200 makes the call itself succeed, so the body reaches the policy check.
    DevService::Fault fault{u"GET"_s, kVersionPath, 200};
    fault.bodyJson = c.body;
    service().addFault(fault);
    try {
      fetch();
      ADD_FAILURE() << "accepted " << c.body;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), c.message) << c.body;
    }
  }
}

TEST_F(VersionPolicyService, ErrorsAreNotRetried) {
  service().addFault({u"GET"_s, kVersionPath, 503});
  try {
    fetch();
    ADD_FAILURE() << "no error";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.statusCode, 503);
  }
  // A single 503 is final here, whereas VantrellApi::request repeats a GET to the same path.
  EXPECT_EQ(service().requestCount(u"GET"_s, kVersionPath), 1);
  EXPECT_TRUE(waits().empty());
}

}  // namespace
}  // namespace vantrell::test
