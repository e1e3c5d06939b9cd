#include "model/built_in_design.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace pkhsim {
namespace {

TEST(BuiltInDesignTest, IsTheShippedFileByteForByte) {
  std::ifstream file(
      std::string(PKHSIM_SOURCE_DIR) + "/designs/kestrovane.design",
      std::ios::binary);
  ASSERT_TRUE(file) << "designs/kestrovane.design";
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(BuiltInDesignText(), text.str());
}

TEST(BuiltInDesignTest, ReadsAsTheFourExperiments) {
  const Design design = BuiltInDesign();
  EXPECT_EQ(design.name, "Kestrovane");
  ASSERT_EQ(design.groups.size(), std::size_t{kBuiltInGroupCount});
  for (std::size_t g = 0; g < design.groups.size(); ++g) {
    EXPECT_EQ(design.groups[g].name, "expt" + std::to_string(g + 1));
    EXPECT_EQ(design.groups[g].phases.size(), 2u);
  }
}

}  // namespace
}  // namespace pkhsim
