#include "template/locale_settings.h"

#include <charconv>

#include "platform/locale.h"

namespace mozaikator {

namespace {

// Room for a text answer: 256 characters with the terminating zero.  A longer answer does not
// fit, and the setting keeps its default.
constexpr std::size_t kMaxLocaleTextLength = 255;

// A one-character setting is asked with room for one character and its terminator: an empty
// answer is the zero character (no separator), a longer one does not fit and keeps the default.
void TakeCharacter(const std::optional<std::string>& text, char& field) {
  if (text && text->size() <= 1) field = text->empty() ? '\0' : text->front();
}

// A number setting is its text's whole number (0 when the text is not one) in 8 bits.
void TakeNumber(const std::optional<std::string>& text, std::uint8_t& field) {
  const std::string_view digits = text ? std::string_view(*text) : std::string_view("0");
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) value = 0;
  field = static_cast<std::uint8_t>(value);
}

}  // namespace

LocaleNumberSettings NumberSettingsFromTexts(const LocaleNumberTexts& texts) {
  LocaleNumberSettings settings;
  TakeCharacter(texts.thousandSeparator, settings.thousandSeparator);
  TakeCharacter(texts.decimalSeparator, settings.decimalSeparator);
  if (texts.currencyString && texts.currencyString->size() <= kMaxLocaleTextLength) {
    settings.currencyString = *texts.currencyString;
  }
  TakeNumber(texts.currencyFormat, settings.currencyFormat);
  TakeNumber(texts.negativeCurrencyFormat, settings.negativeCurrencyFormat);
  TakeNumber(texts.currencyDecimals, settings.currencyDecimals);
  return settings;
}

LocaleNumberSettings UserNumberSettings() {
  try {
    return NumberSettingsFromTexts(UserLocaleNumberTexts());
  } catch (...) {
    // Reading the locale never fails: whatever could not be read keeps its default.
    return LocaleNumberSettings{};
  }
}

}  // namespace mozaikator
