#include "formats/work_formats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The page offers the work types in its own markup; each choice must carry
// the id and the label of the table's row, in the table's order.
TEST(WorkFormats, ThePageOffersEveryRowWithItsLabel) {
  std::ifstream in(std::string(ZARVO_SOURCE_DIR) + "/www/index.html", std::ios::binary);
  ASSERT_TRUE(in) << "www/index.html";
  std::stringstream ss;
  ss << in.rdbuf();
  std::string page = ss.str();
  // The markup wraps long labels: white space runs read as one space.
  std::string flat;
  for (char c : page) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!space || (!flat.empty() && flat.back() != ' ')) flat.push_back(space ? ' ' : c);
  }
  size_t last = 0;
  std::set<std::string_view> ids;
  for (const formats::WorkFormat& f : formats::WorkFormats()) {
    EXPECT_TRUE(ids.insert(f.id).second) << f.id << " twice";
    EXPECT_EQ(formats::FindWorkFormat(f.id), &f);
    const std::string radio = "value=\"" + std::string(f.id) + "\"";
    const size_t at = flat.find(radio);
    ASSERT_NE(at, std::string::npos) << f.id;
    EXPECT_GE(at, last) << f.id << " out of the table's order";
    last = at;
    const size_t end = flat.find("</label>", at);
    ASSERT_NE(end, std::string::npos) << f.id;
    const std::string_view choice = std::string_view(flat).substr(at, end - at);
    EXPECT_TRUE(choice.ends_with(std::string("</i>") + std::string(f.label)))
        << f.id << ": " << choice;
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(formats::FindWorkFormat("txt"), nullptr);
  EXPECT_EQ(formats::FindWorkFormat(""), nullptr);
}

}  // namespace
