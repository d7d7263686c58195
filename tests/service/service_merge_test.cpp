// The merge's paths: a directory joined with a file name as both argument forms of MERGE need it.
#include "service/service_merge.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path.h"

namespace {

TEST(JoinPath, AddsTheSeparatorOnlyWhereNoneEndsTheDirectory) {
  const std::string sep(1, platform::PathSeparator);
  struct PathCase {
    std::string directory;
    std::string path;
  };
  const PathCase cases[] = {
      {"data", "data" + sep + "svcmgr.ini"},
      {"data/", "data/svcmgr.ini"},
      {"data\\", "data\\svcmgr.ini"},
      {"C:\\data", "C:\\data" + sep + "svcmgr.ini"},
      {"C:\\data\\", "C:\\data\\svcmgr.ini"},
      {"/", "/svcmgr.ini"},
      {"", "svcmgr.ini"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(JoinPath(c.directory, "svcmgr.ini"), c.path) << '"' << c.directory << '"';
  }
#ifdef _WIN32
  EXPECT_EQ(sep, "\\");
#else
  EXPECT_EQ(sep, "/");
#endif
}

}  // namespace
