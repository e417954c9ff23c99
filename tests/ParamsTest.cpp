// SPDX-License-Identifier: GPL-2.0-or-later
// The four parameter definitions, field by field, their registration, and the readers.
#include <cstring>

#include "CaseName.h"
#include "../aex/params/ParamReaders.h"
#include "HostFixture.h"

namespace {

using qz::minihost::CommandRecord;
using qz::minihost::Fault;

// A definition with every field zero but those given.
PF_ParamDef Slider(A_long id, const char* name, PF_Fixed dephault, A_short display) {
  // Fields left unset must stay zero, because ExpectDefinition compares whole structs byte for
  // byte.
  PF_ParamDef def{};
  def.uu.id = id;
  std::strcpy(def.name, name);
  def.param_type = PF_Param_FIX_SLIDER;
  // PF_Fixed holds 16 fraction bits, so a default of 0x8000 means 0.5 and the maximum of 0x10000
  // below means 1.0.
  def.u.fd.value = def.u.fd.dephault = dephault;
  def.u.fd.valid_max = def.u.fd.slider_max = 0x10000;
  def.u.fd.precision = 1;
  def.u.fd.display_flags = display;
  return def;
}

// Compares every byte, with the text pointers compared by their text.
void ExpectDefinition(PF_ParamDef actual, PF_ParamDef expected, const char* choices) {
  // Both structs are copies, so the text pointers can be cleared once the text has been compared;
  // left in place, their differing addresses would fail the memcmp below. For a slider, choices is
  // not looked at.
  if (actual.param_type == PF_Param_POPUP) {
    EXPECT_STREQ(actual.u.pd.namesptr, choices);
    actual.u.pd.namesptr = expected.u.pd.namesptr = nullptr;
  }
  if (actual.param_type == PF_Param_CHECKBOX) {
    EXPECT_STREQ(actual.u.bd.nameptr, choices);
    actual.u.bd.nameptr = expected.u.bd.nameptr = nullptr;
  }
  EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << "parameter " << expected.uu.id;
}

TEST_F(HostFixture, FourDefinitionsFieldByField) {
  const auto& defs = host.param_defs();
  ASSERT_EQ(defs.size(), 4u);

  ExpectDefinition(defs[0], Slider(1, "Threshold", 0x8000, PF_ValueDisplayFlag_PIXEL), nullptr);

  PF_ParamDef channel{};
  channel.uu.id = 2;
  std::strcpy(channel.name, "Channel");
  channel.param_type = PF_Param_POPUP;
  // Popup values count from 1, so the default 1 selects Luminance, the first of the four choices.
  channel.u.pd.value = channel.u.pd.dephault = 1;
  channel.u.pd.num_choices = 4;
  ExpectDefinition(defs[1], channel, "Luminance|RGB|Saturation|Alpha");

  // The checkbox's text is checked through nameptr, so its name field must be empty; the zero
  // value and default mean unchecked.
  PF_ParamDef invert{};
  invert.uu.id = 3;
  invert.param_type = PF_Param_CHECKBOX;
  ExpectDefinition(defs[2], invert, "Invert");

  ExpectDefinition(defs[3], Slider(4, "Blend w. Original", 0, PF_ValueDisplayFlag_PERCENT),
                   nullptr);
}

TEST_F(HostFixture, ParamsSetupReportsFiveParameters) {
  PF_OutData out{};
  EXPECT_EQ(host.Send({.cmd = PF_Cmd_PARAMS_SETUP, .out_data = &out}), PF_Err_NONE);
  // The count is the four definitions plus the effect's input layer, which is parameter 0 and is
  // not added by the effect.
  EXPECT_EQ(out.num_params, qz::params::PARAM_COUNT);
}

TEST_F(HostFixture, HostRefusingTheThirdParameterStopsSetup) {
  PF_OutData out{};
  // A marker value: still finding 99 afterwards shows that a failed setup left num_params
  // unwritten.
  out.num_params = 99;
  CommandRecord record;
  // The third add_param returns 0x7E57, which must come back unchanged. The refused call is
  // recorded too, so three entries mean the fourth was never tried.
  EXPECT_EQ(host.Send({.cmd = PF_Cmd_PARAMS_SETUP, .out_data = &out,
                       .fault = Fault{PF_Cmd_PARAMS_SETUP, 3, 0x7E57}, .record = &record}),
            0x7E57);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"add_param -1", "add_param -1", "add_param -1"}));
  EXPECT_EQ(out.num_params, 99);
}

// A host whose checkout_param answers from one definition, or fails without filling anything.
PF_ParamDef g_answer;
bool g_fail_checkout;
PF_Err CheckoutFake(PF_ProgPtr, PF_ParamIndex, A_long, A_long, A_u_long, PF_ParamDef* def) {
  if (g_fail_checkout) return 0x7E57;
  *def = g_answer;
  return PF_Err_NONE;
}
// Checkin fails in every case, so the expected values also show that its error doesn't alter what
// a reader returns.
PF_Err CheckinFake(PF_ProgPtr, PF_ParamDef*) { return 0x7E57; }

struct ReaderCase {
  const char* name;
  A_long raw;
  bool fail;
  double fixed;
  bool checkbox;
  A_long popup;
};
constexpr ReaderCase kReaderCases[] = {
    {"Half", 0x8000, false, 0.5, true, 0x8000},
    {"One", 0x10000, false, 1.0, true, 0x10000},
    {"Zero", 0, false, 0.0, false, 0},
    {"PopupOutsideOneToFourPassesThrough", 7, false, 7 / 65536.0, true, 7},
    {"FailedCheckoutReadsZero", 0x8000, true, 0.0, false, 0},
};

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};
TEST_P(ReaderTest, ReadsTheValueOfTheDefinition) {
  const ReaderCase& c = GetParam();
  g_fail_checkout = c.fail;
  std::memset(&g_answer, 0, sizeof g_answer);
  PF_InData in_data{};
  in_data.inter.checkout_param = CheckoutFake;
  in_data.inter.checkin_param = CheckinFake;
  g_answer.u.fd.value = c.raw;
  EXPECT_EQ(qz::params::ReadFixedParam(&in_data, qz::params::PARAM_THRESHOLD), c.fixed);
  // The members fd, bd and pd share a union, so the raw value is stored again through the one that
  // the next reader uses.
  g_answer.u.bd.value = c.raw;
  EXPECT_EQ(qz::params::ReadCheckboxParam(&in_data, qz::params::PARAM_INVERT), c.checkbox);
  g_answer.u.pd.value = c.raw;
  EXPECT_EQ(qz::params::ReadPopupParam(&in_data, qz::params::PARAM_CHANNEL), c.popup);
}
INSTANTIATE_TEST_SUITE_P(Values, ReaderTest, ::testing::ValuesIn(kReaderCases),
                         CaseName());

}  // namespace
