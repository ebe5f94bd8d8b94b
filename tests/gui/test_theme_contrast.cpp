// Every text and control colour the theme pairs with a background reads at the
// WCAG 2.1 AA ratio, in both themes.
#include "theme/theme.h"

#include <gtest/gtest.h>

using vantrell::gui::Theme;
using vantrell::gui::Token;

namespace {

// The limit belongs to the row and not to the colours, because the same two tokens can serve two
// uses. Accent on window stands at 4.5 as a link and again at 3.0 as a filled button.
struct Pair {
  const char* what;
  Token foreground;
  Token background;
  double minimum;
};

// Text at 4.5:1; the visible parts of controls (a slider's track and handle, a
// focus ring, a filled button, an icon that is the only label) at 3:1.
const Pair kPairs[] = {
    {"text on window", Token::text, Token::window, 4.5},
    {"text on surface", Token::text, Token::surface, 4.5},
    {"text in a filled field", Token::text, Token::surface2, 4.5},
    {"secondary text on window", Token::text2, Token::window, 4.5},
    {"secondary text on surface", Token::text2, Token::surface, 4.5},
    {"secondary text in a field", Token::text2, Token::surface2, 4.5},
    {"link on window", Token::accent, Token::window, 4.5},
    {"link on surface", Token::accent, Token::surface, 4.5},
    {"accent text in a popup row", Token::accent, Token::surface2, 4.5},
    {"text on a filled button", Token::onAccent, Token::accent, 4.5},
    {"text on a hovered filled button", Token::onAccent, Token::accentHover, 4.5},
    {"text on a filled destructive button", Token::onAccent, Token::error, 4.5},
    {"success text on window", Token::success, Token::window, 4.5},
    {"success text on surface", Token::success, Token::surface, 4.5},
    {"warning text on window", Token::warning, Token::window, 4.5},
    {"warning text on surface", Token::warning, Token::surface, 4.5},
    {"error text on window", Token::error, Token::window, 4.5},
    {"error text on surface", Token::error, Token::surface, 4.5},
    {"filled button on window", Token::accent, Token::window, 3.0},
    {"filled button on a card", Token::accent, Token::surface, 3.0},
    {"danger button on a dialog", Token::error, Token::surface, 3.0},
    {"slider track and icon on window", Token::text2, Token::window, 3.0},
    {"slider track and icon on a card", Token::text2, Token::surface, 3.0},
    {"focus ring around a field", Token::accent, Token::surface2, 3.0},
};

TEST(ThemeContrast, EveryPairMeetsItsRatioInBothThemes) {
  // A ratio that falls short is reported and the loops go on, so one run lists all failing pairs
  // of both themes: 24 pairs in two themes make 48 checks.
  for (const bool dark : {true, false}) {
    for (const Pair& pair : kPairs) {
      const double ratio =
          Theme::contrast(Theme::color(pair.foreground, dark), Theme::color(pair.background, dark));
      EXPECT_GE(ratio, pair.minimum) << pair.what << (dark ? " (dark)" : " (light)") << ": " << ratio;
    }
  }
}

TEST(ThemeContrast, StatusTextReadsOnItsTint) {
  for (const bool dark : {true, false}) {
    for (const Token status : {Token::text2, Token::accent, Token::success, Token::warning, Token::error}) {
      for (const Token ground : {Token::surface, Token::window}) {
        // The tint is laid over the ground first, and the text is measured against the blended
        // colour. Measuring against the tint or the ground alone would give a ratio for a
        // background that is not on screen.
        const auto background = Theme::over(Theme::tint(status, dark), Theme::color(ground, dark));
        const double ratio = Theme::contrast(Theme::onTint(status, ground, dark), background);
        // The tokens are printed as their enum numbers, so a failure has to be looked up in the
        // order of Token.
        EXPECT_GE(ratio, 4.5) << "status " << int(status) << " on " << int(ground)
                              << (dark ? " (dark)" : " (light)") << ": " << ratio;
      }
    }
  }
}

TEST(ThemeContrast, RatioMatchesKnownValues) {
  // Relative luminance runs from 0 to 1 and the ratio adds 0.05 to both sides: (1 + 0.05) / (0 +
  // 0.05) = 21, the highest ratio there is.
  EXPECT_NEAR(Theme::contrast(QColor(Qt::black), QColor(Qt::white)), 21.0, 1e-9);
  // Equal colours give 1, the lowest ratio. A result below 1 would mean the lighter colour was not
  // put on top of the fraction.
  EXPECT_NEAR(Theme::contrast(QColor(Qt::white), QColor(Qt::white)), 1.0, 1e-9);
  // The light teal that was too low on white.
  EXPECT_NEAR(Theme::contrast(QColor(u"#0E8C7F"), QColor(Qt::white)), 4.1, 0.1);
}

}  // namespace
