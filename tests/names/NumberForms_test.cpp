/*
 * Checks MatchingForm, which rewrites a number written in any common notation into the form it is
 * matched in for a given home country code. Separators, brackets and a "(0)" after a country code
 * are dropped. The own country's code turns into a trunk 0, while a foreign code stays behind
 * "00". Unlike the import form, "+" alone gives "00" and "+49" gives "0" rather than being
 * refused. A number that needs no rewriting comes back as a view of the caller's own text.
 */
#include "names/NumberForms.h"

#include <gtest/gtest.h>

namespace kalvo {
namespace {

TEST(NumberFormsTest, EveryNotationBecomesTheFormTheCallerIsShownIn) {
  struct Case {
    const char* written;
    int country;
    const char* form;
  } cases[] = {
      // written                  country  form
      {"0301234567", 49, "0301234567"},
      {"0049301234567", 49, "0301234567"},
      {"+49301234567", 49, "0301234567"},
      {"+49 30 1234567", 49, "0301234567"},
      {"+49 (0)30 123-45/67", 49, "0301234567"},
      {"(030) 123 45 67", 49, "0301234567"},
      {"0049 30 1234567", 49, "0301234567"},
      {"+44 20 7946 0000", 49, "00442079460000"},
      {"+44 (0)20 7946 0000", 49, "00442079460000"},
      {"00442079460000", 49, "00442079460000"},
      {"+49 30 1234567", 43, "0049301234567"},  // another country's number
      {"+43 1 5880", 43, "015880"},
      {"+1 212 555 0100", 1, "02125550100"},
      {"+49", 49, "0"},
      {"1234567", 49, "1234567"},  // subscriber: left alone
      {"12 34-567", 49, "1234567"},
      {"", 49, ""},
      {"+", 49, "00"},
      {"0(0)30", 49, "0030"},  // "(0)" only after a country code
  };
  for (const Case& c : cases) {
    // When the number has to be rewritten, the result is built in this storage and the returned
    // view points into it, so the storage must live until the comparison is done.
    std::string storage;
    EXPECT_EQ(MatchingForm(c.written, c.country, &storage), c.form)
        << c.written << " in " << c.country;
  }
}

TEST(NumberFormsTest, AFormThatNeedsNoWorkIsTheNumberItself) {
  const std::string number = "0301234567";
  std::string storage = "untouched";
  std::string_view form = MatchingForm(number, 49, &storage);
  // The same data pointer shows the input was returned without a copy, and the storage keeps its
  // earlier contents.
  EXPECT_EQ(form.data(), number.data());
  EXPECT_EQ(storage, "untouched");
}

}  // namespace
}  // namespace kalvo
