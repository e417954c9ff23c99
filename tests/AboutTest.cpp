// SPDX-License-Identifier: GPL-2.0-or-later
// The about text: exact, and bounded by its buffer however long the host's existing message.
#include "HostFixture.h"

namespace {

const std::string kAbout =
    "Morvik 1.9.1\rQZ Threshold, v1.8  (Win x64)\rCopyright (c) 2026 Morvik. All rights "
    "reserved.\r\rThreshold color values of layer.";

TEST_F(HostFixture, AboutTextIsExact) { EXPECT_EQ(host.About(), kAbout); }

TEST_F(HostFixture, AboutKeepsTheExistingMessageAfterItsText) {
  EXPECT_EQ(host.About("Host says hi."), kAbout + "Host says hi.");
}

TEST_F(HostFixture, AboutIsCutAt255CharactersWithALongMessage) {
  // 255 characters and a zero, and 256 characters with no zero at all.
  for (size_t length : {255u, 256u, 1000u}) {
    const std::string existing(length, 'x');
    const std::string text = host.About(existing);
    EXPECT_EQ(text, (kAbout + existing).substr(0, 255)) << length;
  }
}

}  // namespace
