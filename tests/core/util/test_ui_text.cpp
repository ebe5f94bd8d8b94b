// Texts made in English and shown in the language in force when they are read.
#include "flows/device_list.h"
#include "model/l10n.h"
#include "service/api_exception.h"
#include "util/errors.h"
#include "util/translations.h"
#include "util/ui_text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vantrell;

namespace {

// Every test leaves the suite's default language behind.
class UiTextTest : public ::testing::Test {
 protected:
  void TearDown() override { installLanguage(Language::chinese); }
};

}  // namespace

TEST_F(UiTextTest, TheCoreCatalogueIsEmbeddedAndSwitchesBothWays) {
  EXPECT_TRUE(embeddedCatalogues(Language::chinese).contains(u":/i18n/vantrell_core_zh_CN.qm"_s))
      << embeddedCatalogues(Language::chinese).join(u", "_s).toStdString();
  // English, the source language, carries only its plural forms.
  EXPECT_TRUE(embeddedCatalogues(Language::english).contains(u":/i18n/vantrell_core_en.qm"_s))
      << embeddedCatalogues(Language::english).join(u", "_s).toStdString();

  installLanguage(Language::english);
  EXPECT_EQ(installedLanguage(), Language::english);
  EXPECT_EQ(deviceKitText(u"quad"_s), u"Quad"_s);
  installLanguage(Language::chinese);
  EXPECT_EQ(deviceKitText(u"quad"_s), u"四目"_s);
  // Installing the same language again keeps one set of translators.
  installLanguage(Language::chinese);
  installLanguage(Language::english);
  EXPECT_EQ(deviceKitText(u"quad"_s), u"Quad"_s);
}

TEST_F(UiTextTest, AnErrorReadsInTheLanguageInForceWhenShown) {
  installLanguage(Language::chinese);
  const FormatError error(uiText("vantrell::ExportPlan", "Missing encrypted file: %1").arg(u"ch1.enc"_s));
  // what() stays English for logs, whichever language was in force when it was raised.
  EXPECT_STREQ(error.what(), "Missing encrypted file: ch1.enc");
  EXPECT_EQ(error.message(), u"缺少加密文件：ch1.enc"_s);
  EXPECT_EQ(errorText(error), u"缺少加密文件：ch1.enc"_s);
  installLanguage(Language::english);
  EXPECT_EQ(error.message(), u"Missing encrypted file: ch1.enc"_s);
  EXPECT_EQ(errorText(std::make_exception_ptr(error)), u"Missing encrypted file: ch1.enc"_s);

  // A plain message (a service's own words) is shown as it is in either language.
  const FormatError verbatim(u"服务端消息"_s);
  EXPECT_EQ(verbatim.message(), u"服务端消息"_s);
}

TEST_F(UiTextTest, AKeptErrorIsTranslatedWhenShownAndAServiceMessageStaysAsItCame) {
  installLanguage(Language::chinese);
  const UiText madeHere = uiText("vantrell::ApiAuth", "Invalid sign-in response");
  struct Case {
    const char* what;
    std::exception_ptr error;
    QString chinese;
    QString english;
  };
  const Case cases[] = {
      {"user error", std::make_exception_ptr(FormatError(madeHere)), u"登录响应无效"_s,
       u"Invalid sign-in response"_s},
      {"made-here refusal", std::make_exception_ptr(ApiException(502, madeHere)), u"登录响应无效"_s,
       u"Invalid sign-in response"_s},
      {"service refusal", std::make_exception_ptr(ApiException(400, u"账号或密码错误"_s)),
       u"账号或密码错误"_s, u"账号或密码错误"_s},
      {"technical", std::make_exception_ptr(std::runtime_error("Connection refused")),
       u"Connection refused"_s, u"Connection refused"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installLanguage(Language::chinese);
    const UiText kept = errorUiText(c.error);
    EXPECT_EQ(kept.toString(), c.chinese);
    installLanguage(Language::english);
    EXPECT_EQ(kept.toString(), c.english);
  }
  // Kept texts compare by what they say, not by the language they were made in.
  EXPECT_EQ(madeHere.arg(u"x"_s), uiText("vantrell::ApiAuth", "Invalid sign-in response").arg(u"x"_s));
  EXPECT_FALSE(madeHere.arg(u"x"_s) == madeHere.arg(u"y"_s));
  EXPECT_FALSE(madeHere == UiText::verbatim(u"Invalid sign-in response"_s));
}

TEST_F(UiTextTest, ArgumentsAreFilledOnceAndInTheirNumberedPlaces) {
  installLanguage(Language::english);
  struct Case {
    UiText text;
    QString shown;
  };
  const QList<Case> cases{
      // An argument that holds a marker itself is not filled again.
      {UiText::verbatim(u"%1 and %2"_s).arg(u"%2"_s).arg(u"b"_s), u"%2 and b"_s},
      // Markers are numbered by value, not by position.
      {UiText::verbatim(u"%2 before %1"_s).arg(u"a"_s).arg(u"b"_s), u"b before a"_s},
      {UiText::verbatim(u"%1%"_s).arg(50), u"50%"_s},
      // Too few arguments leave the marker visible rather than guessing.
      {UiText::verbatim(u"%1 of %2"_s).arg(3), u"3 of %2"_s},
      {UiText(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text.toString(), c.shown);

  // A nested text is translated when the outer one is shown.
  const UiText nested = UiText::verbatim(u"vantrell: %1"_s).arg(uiText("vantrell::DeviceList", "Quad"));
  EXPECT_EQ(nested.toString(), u"vantrell: Quad"_s);
  installLanguage(Language::chinese);
  EXPECT_EQ(nested.toString(), u"vantrell: 四目"_s);
  EXPECT_EQ(nested.sourceText(), u"vantrell: Quad"_s);
}

TEST_F(UiTextTest, PluralsAndProgressLinesFollowTheLanguage) {
  const L10n t;
  installLanguage(Language::english);
  EXPECT_EQ(t.retryOtp(1), u"Resend in 1s"_s);
  EXPECT_EQ(t.waitingForService(30), u"Waiting for the service · retrying in 30 s"_s);
  EXPECT_EQ(uiText("vantrell::L10n", "Resend in %ns", nullptr, 7).sourceText(), u"Resend in 7s"_s);
  installLanguage(Language::chinese);
  EXPECT_EQ(t.retryOtp(1), u"1 秒后重发"_s);
  EXPECT_EQ(t.waitingForService(30), u"等待服务恢复 · 30 秒后重试"_s);
}

TEST_F(UiTextTest, ScopedLanguageRestoresThePreviousOne) {
  installLanguage(Language::english);
  {
    const ScopedLanguage chinese(Language::chinese);
    EXPECT_EQ(deviceKitText(u"stereo"_s), u"双目"_s);
  }
  EXPECT_EQ(installedLanguage(), Language::english);
  EXPECT_EQ(deviceKitText(u"stereo"_s), u"Stereo"_s);
}
