/*
 * Tests how uploader versions are parsed and compared with a minimum, without any service. _parts
 * turns text into three numbers or throws FormatError, and allows compares those numbers from left
 * to right.
 */
#include "service/version_policy.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrell {
namespace {

TEST(VersionPolicyParts, AcceptsPlainAndBuildSuffixedVersions) {
  using Parts = std::array<int, 3>;
  EXPECT_EQ(UploaderVersionPolicy::_parts(u"1.5.4"_s), (Parts{1, 5, 4}));
  EXPECT_EQ(UploaderVersionPolicy::_parts(u"0.0.0"_s), (Parts{0, 0, 0}));
  // The digits after '+' must be well formed but do not appear in the result.
  EXPECT_EQ(UploaderVersionPolicy::_parts(u"10.20.30+77"_s), (Parts{10, 20, 30}));
  EXPECT_EQ(UploaderVersionPolicy::_parts(u"1.5.4+0"_s), (Parts{1, 5, 4}));
}

TEST(VersionPolicyParts, RejectsEverythingElse) {
  // Leading zeros, spaces, a trailing newline and the full-width digit are all refused. The last
  // entry has the right shape, but its first number does not fit an int.
  const char16_t* cases[] = {u"",        u"1.5",    u"1.5.4.1", u"01.5.4", u"1.05.4",  u"1.5.04",
                             u"v1.5.4",  u" 1.5.4", u"1.5.4 ",  u"1.5.4+", u"1.5.4+a", u"1.5.4-rc1",
                             u"1.5.4\n", u"1..4",   u"a.b.c",   u"1.5.x",  u"１.5.4",  u"99999999999.0.0"};
  for (const char16_t* c : cases) {
    const QString version = QString::fromUtf16(c);
    try {
      UploaderVersionPolicy::_parts(version);
      ADD_FAILURE() << "accepted " << version.toStdString();
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), u"Invalid uploader version"_s);
    }
  }
}

TEST(VersionPolicyAllows, ComparesMajorMinorPatchInOrder) {
  struct Case {
    const char16_t* minimum;
    bool allowed;
  };
  // The first differing part decides: 1.4.99 is below 1.5.4 despite its 99. Parts compare as
  // numbers, so 1.10.0 is above 1.5.4.
  const Case cases[] = {{u"1.5.4", true},  {u"1.5.4+77", true}, {u"0.9.9", true},   {u"1.4.99", true},
                        {u"1.5.3", true},  {u"1.5.5", false},   {u"1.10.0", false}, {u"2.0.0", false},
                        {u"1.6.0", false}, {u"0.99.99", true}};
  for (const Case& c : cases) {
    const UploaderVersionPolicy policy{QString::fromUtf16(c.minimum)};
    EXPECT_EQ(policy.allows(u"1.5.4"_s), c.allowed) << policy.minimumVersion.toStdString();
  }
  // The 1.5.5 check below relies on this version, so raising it means changing both.
  EXPECT_EQ(appVersion(), u"1.5.4"_s);
  EXPECT_TRUE(UploaderVersionPolicy{u"1.5.4"_s}.allows());
  EXPECT_FALSE(UploaderVersionPolicy{u"1.5.5"_s}.allows());
  EXPECT_THROW(UploaderVersionPolicy{u"1.5"_s}.allows(), FormatError);
}

}  // namespace
}  // namespace vantrell
