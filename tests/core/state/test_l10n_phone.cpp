#include "model/l10n.h"
#include "state/phone.h"

#include <gtest/gtest.h>
#include "util/translations.h"

#include <limits>

using namespace Qt::StringLiterals;
using vantrell::installLanguage;
using vantrell::L10n;
using vantrell::Language;

TEST(L10nSpeed, UnitsAndHalfUpRounding) {
  constexpr double MiB = 1048576;
  const std::vector<std::pair<double, QString>> cases = {
      {0, u"—"_s},
      {-5, u"—"_s},
      {std::numeric_limits<double>::quiet_NaN(), u"—"_s},
      {std::numeric_limits<double>::infinity(), u"—"_s},
      {1e-300, u"0 B/s"_s},
      {0.49, u"0 B/s"_s},
      {0.5, u"1 B/s"_s},
      {1023.4, u"1023 B/s"_s},
      {1023.6, u"1024 B/s"_s},
      {1024, u"1 KB/s"_s},
      {1535, u"1 KB/s"_s},
      {1536, u"2 KB/s"_s},  // exactly 1.5
      {1048575, u"1024 KB/s"_s},
      {MiB, u"1.0 MB/s"_s},
      {1.25 * MiB, u"1.3 MB/s"_s},  // an exact binary half
      // Written as halves but stored slightly off in binary: still halves.
      {1.05 * MiB, u"1.1 MB/s"_s},
      {1.15 * MiB, u"1.2 MB/s"_s},
      {2.55 * MiB, u"2.6 MB/s"_s},
      // Just below a half: a naive x * 10 + 0.5 would round this one up.
      {1.8499999999999999 * MiB, u"1.8 MB/s"_s},
      {1.04 * MiB, u"1.0 MB/s"_s},
      {9.96 * MiB, u"10.0 MB/s"_s},
      {999.95 * MiB, u"1000.0 MB/s"_s},
      {1e15, u"953674316.4 MB/s"_s},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(std::to_string(bytes));
    EXPECT_EQ(L10n::speed(bytes), expected);
  }
}

TEST(L10nFormatters, SizesUseTheUnitsOfSpeeds) {
  constexpr qint64 MiB = 1048576;
  const std::pair<qint64, QString> cases[] = {
      {-5, u"0 B"_s},
      {0, u"0 B"_s},
      {1023, u"1023 B"_s},
      {1024, u"1 KB"_s},
      {MiB - 1, u"1024 KB"_s},
      {MiB, u"1.0 MB"_s},
      {350 * MiB, u"350.0 MB"_s},
      {1024 * MiB - 1, u"1024.0 MB"_s},
      {1024 * MiB, u"1.0 GB"_s},
      // A capture session of real size: several files of hundreds of MiB.
      {qint64(2.1 * 1024 * MiB), u"2.1 GB"_s},
      {qint64(5) * 1024 * 1024 * MiB, u"5120.0 GB"_s},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(std::to_string(bytes));
    EXPECT_EQ(L10n::bytes(bytes), expected);
  }
}

TEST(L10nFormatters, BothLanguages) {
  // The formatters follow the language in force (the flag is the window's until it uses tr()).
  const L10n t;
  installLanguage(Language::chinese);
  EXPECT_EQ(t.speedLine(1048576, 2048), u"当前 1.0 MB/s  ·  平均 2 KB/s"_s);
  EXPECT_EQ(t.filePercent(42), u"本文件 42%"_s);
  EXPECT_EQ(t.fileIndex(3, 12), u"第 3 / 12 个文件"_s);
  EXPECT_EQ(t.totalPercent(100), u"总进度 100%"_s);
  EXPECT_EQ(t.retryOtp(59), u"59 秒后重发"_s);
  installLanguage(Language::english);
  EXPECT_EQ(t.speedLine(0, 512), u"Now —  ·  Avg 512 B/s"_s);
  EXPECT_EQ(t.filePercent(42), u"42% of file"_s);
  EXPECT_EQ(t.fileIndex(3, 12), u"File 3 of 12"_s);
  EXPECT_EQ(t.totalPercent(0), u"0% overall"_s);
  EXPECT_EQ(t.retryOtp(5), u"Resend in 5s"_s);
  installLanguage(Language::chinese);
}

TEST(PhoneMask, MaskPhone) {
  const std::vector<std::pair<QString, QString>> cases = {
      {u""_s, u""_s},
      {u"   "_s, u""_s},
      {u"13800138000"_s, u"138****8000"_s},
      {u"  138 0013 8000 "_s, u"138****8000"_s},
      {u"+86 138-0013-8000"_s, u"138****8000"_s},
      {u"8613800138000"_s, u"138****8000"_s},
      {u"0086 13800138000"_s, u"138****8000"_s},
      {u"+0086 (138) 0013 8000"_s, u"138****8000"_s},
      // Another country code: the "+" stays, even for eleven digits starting with 1.
      {u"+1 415 555 2671"_s, u"+141****2671"_s},
      {u"+44 20 7946 0958"_s, u"+4420****0958"_s},
      // Not a mainland number after 86: kept whole, "+" kept.
      {u"+86 10 1234 5678"_s, u"+8610****5678"_s},
      {u"12345678"_s, u"****5678"_s},
      {u"1234567"_s, u"1234567"_s},
      {u" +86 12345 "_s, u"+86 12345"_s},
      {u"abc"_s, u"abc"_s},
      {u"tel: 021-5555-0000"_s, u"021****0000"_s},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input.toStdString());
    EXPECT_EQ(vantrell::maskPhone(input), expected);
  }
}

TEST(PhoneMask, MaskPhoneLike) {
  const std::vector<std::pair<QString, QString>> cases = {
      {u""_s, u""_s},
      {u" \t"_s, u""_s},
      {u"alice"_s, u"alice"_s},
      {u" alice "_s, u"alice"_s},
      {u"(138) 0013-8000"_s, u"138****8000"_s},
      {u" +86 138 0013 8000"_s, u"138****8000"_s},
      {u"+1 (415) 555-2671"_s, u"+141****2671"_s},
      {u"1234567"_s, u"1234567"_s},
      {u"12345678"_s, u"****5678"_s},
      {u"13800138000a"_s, u"13800138000a"_s},
      {u"138.0013.8000"_s, u"138.0013.8000"_s},
      {u"++13800138000"_s, u"++13800138000"_s},
      {u"138+00138000"_s, u"138+00138000"_s},
      {u"user13800138000"_s, u"user13800138000"_s},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input.toStdString());
    EXPECT_EQ(vantrell::maskPhoneLike(input), expected);
  }
}
