#include "forms/activation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using forms::Activation;

TEST(Activation, WhatOneCopySendsTheOtherReadsBack) {
  const Activation cases[] = {
      {},
      {"launcher-1234-host-nabelo-0_TIME56789", "", 4000000000u},
      {"", "a-token/with+marks=", 1},
      {"an id with blanks \"and quotes\"", "t", 0},
  };
  for (const Activation& sent : cases) {
    const std::string request = forms::encode_activation(sent);
    SCOPED_TRACE(request);
    const auto read = forms::decode_activation(request);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->startup_id, sent.startup_id);
    EXPECT_EQ(read->activation_token, sent.activation_token);
    EXPECT_EQ(read->display_time, sent.display_time);
  }
}

TEST(Activation, APartThatCouldNotBeReadBackIsLeftOut) {
  const Activation sent{"line\nbreak", std::string(300, 't'), 7};
  const auto read = forms::decode_activation(forms::encode_activation(sent));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->startup_id, "");
  EXPECT_EQ(read->activation_token, "");
  EXPECT_EQ(read->display_time, 7u);
}

TEST(Activation, AnythingButAWholeRequestIsRefused) {
  const char* const refused[] = {
      "",
      "raise\n",                     // cut short: no empty line
      "raise\ntime=5\n",             // likewise
      "raise",                       // no line end
      "lower\n\n",                   // another verb
      "raise\ncolour=red\n\n",       // an unknown part
      "raise\ntime=\n\n",            // an empty value
      "raise\ntime=12x\n\n",         // no number
      "raise\ntime=-3\n\n",          // a sign
      "raise\ntime=4294967296\n\n",  // beyond 32 bits
      "raise\nstartup-id\n\n",       // no "="
      "raise\nstartup-id=a\tb\n\n",  // a control character
      "raise\n\nraise\n\n",          // more after the end
  };
  for (const char* request : refused) EXPECT_FALSE(forms::decode_activation(request).has_value()) << request;
  EXPECT_FALSE(forms::decode_activation("raise\ntoken=" + std::string(2000, 'x') + "\n\n").has_value());
}

TEST(Activation, TheLaunchersTimeGoesBeforeTheStartsOwn) {
  struct Case {
    const char* startup_id;
    uint32_t display_time;
    uint32_t expected;
  } const cases[] = {
      {"launcher-1-host-nabelo-0_TIME1234", 9999, 1234},
      {"app_TIME1_TIME42", 9999, 42},  // the last one
      {"no-time-here", 9999, 9999},
      {"broken_TIME12ab", 9999, 9999},
      {"empty_TIME", 9999, 9999},
      {"", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(forms::user_action_time({c.startup_id, "", c.display_time}), c.expected) << c.startup_id;
}

}  // namespace
